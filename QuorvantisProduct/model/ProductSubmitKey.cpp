// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSubmitKey.h"

#include "PasteSubmission.h"

// Ties the setting's submit keys to their stored names and to the key delivery posts. Listing,
// writing and parsing all read the header's one table, so they cannot disagree about a name.
QList<ProductSubmitKey> allProductSubmitKeys()
{
    return casesOf(kProductSubmitKeyRawValues);
}

QString toString(ProductSubmitKey key)
{
    return rawValueOf(kProductSubmitKeyRawValues, key);
}

std::optional<ProductSubmitKey> productSubmitKeyFromString(const QString &rawValue)
{
    return valueOfRaw(kProductSubmitKeyRawValues, rawValue);
}

std::optional<RecordingSubmitKey> recordingSubmitKey(ProductSubmitKey key)
{
    switch (key) {
    case ProductSubmitKey::off:
        return std::nullopt;
    case ProductSubmitKey::enter:
        return RecordingSubmitKey::enter;
    case ProductSubmitKey::commandEnter:
        return RecordingSubmitKey::commandEnter;
    }
    Q_UNREACHABLE();
}

QString title(ProductSubmitKey key)
{
    // An empty result arises just for `off`; the other titles are the posted key's own.
    const std::optional<RecordingSubmitKey> posted = recordingSubmitKey(key);
    return posted ? title(*posted) : QStringLiteral("Off");
}
