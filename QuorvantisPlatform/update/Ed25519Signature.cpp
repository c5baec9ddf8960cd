// SPDX-License-Identifier: GPL-3.0-or-later
#include "Ed25519Signature.h"

#include <openssl/evp.h>

#include <memory>

namespace {
// Checks a detached Ed25519 signature with OpenSSL, whose key and context are freed by these
// deleters on every way out.
struct KeyRelease {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct DigestRelease {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
}

bool isValidEd25519Signature(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature)
{
    // The calls below pass the constant lengths, not the views' own, so a shorter view would be
    // read past its end.
    if (publicKey.size() != kEd25519PublicKeyLength || signature.size() != kEd25519SignatureLength)
        return false;
    const std::unique_ptr<EVP_PKEY, KeyRelease> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.data()), kEd25519PublicKeyLength));
    const std::unique_ptr<EVP_MD_CTX, DigestRelease> context(EVP_MD_CTX_new());
    if (!key || !context)
        return false;
    // Ed25519 signs the whole message at once: no digest of its own, no streaming.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for an error.
    // Only 1 may count, as a plain truth test would accept the negative ones.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                            kEd25519SignatureLength,
                            reinterpret_cast<const unsigned char *>(message.data()), size_t(message.size()))
        == 1;
}
