// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// A recording's audio in the service's canonical WAV form, ready to upload. The file belongs to
// the caller, who removes it once the upload is over.
struct PreparedCloudAudio {
    QUrl url;
    // The whole file, header included: 44 + PCM bytes.
    qint64 byteLength = 0;
    // SHA-256 of the whole file as 64 lower-case hexadecimal characters.
    QString sha256;
};
