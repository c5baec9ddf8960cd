// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/driver/LibraryArchive.h>

#include <QStringList>
#include <QUuid>

// The Library of someone who dictates all day: `recordings` entries of twenty segments of spoken
// text each (about 3 KB of library.json per entry, so 10,000 of them make a 30 MB file) and a tenth
// as many paste receipts. The entries are a minute apart, the receipts ten seconds, the newest of
// both at `newest` and stored first; every identifier is new.
inline LibraryArchive largeLibrary(int recordings, ReferenceDate newest)
{
    static const QStringList words = QStringLiteral(
        "the meeting moved to Thursday so we can review the draft before sending it to the team and "
        "café naïve résumé budget numbers look fine but the second chapter needs another pass please "
        "remind me to call the printer about the proofs")
                                         .split(u' ');
    LibraryArchive archive;
    archive.recordings.reserve(recordings);
    int word = 0;
    for (int index = 0; index < recordings; ++index) {
        QList<TranscriptSegment> segments;
        for (int segment = 0; segment < 20; ++segment) {
            QStringList spoken;
            for (int count = 0; count < 13 + (index + segment) % 5; ++count)
                spoken.append(words[word++ % words.size()]);
            segments.append(TranscriptSegment {.id = QUuid::createUuid(), .start = segment * 4.25,
                                               .text = spoken.join(u' ')});
        }
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        archive.recordings.append(RecordingItem {
            .id = id,
            .title = segments.front().text.left(65),
            .createdAt = {newest.secondsSinceReferenceDate - 60.0 * index},
            .duration = 85.5,
            .segments = segments,
            .audioURL = QUrl::fromLocalFile(QStringLiteral("/home/user/Library/core-home/audio/%1.wav").arg(id)),
            .isSaved = true,
            .transcriptionState = RecordingTranscriptionState::complete,
            .originStation = QStringLiteral("workstation"),
        });
    }
    for (int index = 0; index < recordings / 10; ++index) {
        archive.receipts.append(PasteReceipt {
            .id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            .recordingID = archive.recordings[index].id,
            .destination = QStringLiteral("Text Editor"),
            .bundleIdentifier = QStringLiteral("org.example.editor"),
            .text = archive.recordings[index].segments.front().text,
            .createdAt = {newest.secondsSinceReferenceDate - 10.0 * index},
            .delivery = PasteDelivery::confirmed,
        });
    }
    return archive;
}
