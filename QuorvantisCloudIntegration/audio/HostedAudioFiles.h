// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedAudioOutbox.h"

#include <QList>
#include <QSet>
#include <QString>

// What a hosted Library folder holds for its audio coordinator when the coordinator is made, read
// beforehand off the main thread: the coordinator itself touches no file to start.
struct HostedAudioFiles {
    // The engine's capture folder, links resolved: only audio inside it is uploaded.
    QString captureRoot;
    // The upload queue, "audio-outbox.json".
    QList<HostedAudioJob> jobs;
    // The recordings whose upload the service confirmed, "audio-uploaded.json".
    QSet<QString> uploads;

    // Reads them for the Library folder `directory`, in that order. Throws what canonicalPath and
    // HostedAudioOutbox::read throw; a list of confirmed uploads that cannot be read is logged and
    // taken as empty, so that nothing counts as uploaded.
    static HostedAudioFiles read(const QString &directory);
};
