// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeletionIntent.h"

#include <QuorvantisFoundation/Json.h>

namespace {

// Stores the optional audio address under one shared key, so that writing and reading agree on its
// name.
const QString kAudioURL = QStringLiteral("audioURL");

} // namespace

void DeletionIntent::writeJson(json::Writer &writer) const
{
    writer.beginObject();
    if (audioURL) {
        writer.key(kAudioURL);
        writer.text(audioURL->toString(QUrl::FullyEncoded));
    }
    writer.endObject();
}
DeletionIntent DeletionIntent::fromJson(const QJsonObject &object)
{
    const std::optional<QString> text = json::optionalString(object, kAudioURL);
    if (!text)
        return {};
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw JsonError(QStringLiteral("\"audioURL\" is not an absolute URL"));
    return {.audioURL = url};
}
