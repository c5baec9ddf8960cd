// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductUpdateConfiguration.h"

#include <QuorvantisPlatform/BundleInfo.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

namespace {
// Turns the settings a build carries into an update configuration, or refuses them. The checks go
// from the copy's identity to the feed and then the key, and each failure throws the same
// `unavailable` error, so a caller cannot tell which one stopped it. The key is kept as text and
// decoded again on request.
constexpr qsizetype publicKeyLength = 32;

[[noreturn]] void productUpdateConfigurationRefuse()
{
    throw ProductUpdateError(ProductUpdateError::Kind::unavailable);
}

// The text under `key`; refused when it is missing or not a text.
QString informationText(const QVariantMap &info, const char *key)
{
    const auto entry = info.constFind(QLatin1String(key));
    // QVariant::toString() would also turn a number or a boolean into text, so the stored type is
    // compared first.
    if (entry == info.cend() || entry->typeId() != QMetaType::QString)
        productUpdateConfigurationRefuse();
    return entry->toString();
}
}

ProductUpdateConfiguration ProductUpdateConfiguration::validated(ProductFlavor flavor,
                                                                 const std::optional<QString> &bundleIdentifier,
                                                                 const QVariantMap &info, bool isPreview)
{
    if (flavor != ProductFlavor::production || isPreview)
        productUpdateConfigurationRefuse();
    if (!bundleIdentifier || *bundleIdentifier != ProductIdentity::bundleIdentifier())
        productUpdateConfigurationRefuse();

    // StrictMode makes malformed text invalid where QUrl's default tolerant mode would try to
    // repair it.
    const QUrl feedURL(informationText(info, BundleInfo::kUpdateFeedURLKey), QUrl::StrictMode);
    if (!feedURL.isValid() || feedURL.scheme() != QLatin1String("https") || feedURL.host().isEmpty())
        productUpdateConfigurationRefuse();
    // hasQuery() and hasFragment() are true even for a bare trailing `?` or `#`, so these are
    // refused too.
    if (!feedURL.userName().isEmpty() || !feedURL.password().isEmpty() || feedURL.hasQuery() || feedURL.hasFragment())
        productUpdateConfigurationRefuse();

    const QString publicKey = informationText(info, BundleInfo::kUpdatePublicKeyKey);
    // 32 bytes encode to 44 characters, the last of them one `=`. toLatin1() turns characters
    // outside Latin-1 into `?`, which is not in the base64 alphabet and so aborts the decoding.
    const auto decoded = QByteArray::fromBase64Encoding(publicKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Only the canonical text passes: no line breaks, spaces or missing padding.
    if (!decoded || decoded.decoded.size() != publicKeyLength
        || QString::fromLatin1(decoded.decoded.toBase64()) != publicKey)
        productUpdateConfigurationRefuse();

    return ProductUpdateConfiguration {.feedURL = feedURL, .publicKey = publicKey};
}

QByteArray ProductUpdateConfiguration::publicKeyBytes() const
{
    // Relies on validated() having checked the text: fromBase64() skips invalid characters instead
    // of reporting them.
    return QByteArray::fromBase64(publicKey.toLatin1());
}
