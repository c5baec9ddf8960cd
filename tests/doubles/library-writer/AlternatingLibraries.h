// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/driver/LibraryArchive.h>

#include <array>

// The two Libraries the library writer saves by turns: large, so that a kill is likely to land
// while one of them is being written.
inline std::array<LibraryArchive, 2> alternatingLibraries()
{
    std::array<LibraryArchive, 2> libraries;
    for (int index = 0; index < 2; ++index) {
        const QString text(400 * 1024 + index * 100 * 1024, QChar(u'a' + index));
        libraries[index].recordings.append(RecordingItem{
            .id = QStringLiteral("ENTRY-%1").arg(index),
            .title = QStringLiteral("Entry"),
            .createdAt = {786'000'000},
            .segments = {TranscriptSegment{.id = QUuid(), .start = 0, .text = text}},
            .isSaved = true,
        });
    }
    return libraries;
}
