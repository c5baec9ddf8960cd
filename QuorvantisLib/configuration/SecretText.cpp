// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecretText.h"

#include <QStringDecoder>

// Loads a secret's bytes, with or without a prompt, and decodes them strictly.
std::optional<QString> loadSecretText(SecretStore &store, const SecretStoreKey &key, bool allowInteraction)
{
    const std::optional<QByteArray> secret = allowInteraction ? store.load(key) : store.loadWithoutInteraction(key);
    if (!secret)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error too, instead of awaiting more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(*secret);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}
