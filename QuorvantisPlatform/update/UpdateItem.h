// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

// One release of the update feed: its version, the archive to install, the archive's length and
// the Ed25519 signature over the archive's bytes.
struct UpdateItem {
    QVersionNumber version;
    QString versionString;   // as the feed wrote it
    QUrl archiveURL;
    qint64 length = 0;
    QByteArray signature;    // 64 bytes, decoded
    QString channel;         // empty for the default channel

    bool operator==(const UpdateItem &) const = default;
};
