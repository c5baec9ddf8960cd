// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalOnlyRecording.h"

#include "HostedIdentifier.h"

#include <QuorvantisFoundation/WhiteSpace.h>

#include <algorithm>

// Tells whether a recording is still local-only from its transcription state, hosted limit and
// text, alone or looked up by key in a list.
bool isLocalOnlyRecording(const RecordingItem &recording)
{
    return recording.needsTranscription()
        && (!recording.hostedTranscriptLimit || trimmedOfUnicodeWhiteSpace(recording.text()).isEmpty());
}

bool holdsLocalOnlyRecording(const QList<RecordingItem> &recordings, const QString &key)
{
    // Only the entries' identifiers are normalised here, so `key` must already come from
    // HostedIdentifier::key.
    return std::any_of(recordings.cbegin(), recordings.cend(), [&key](const RecordingItem &recording) {
        return HostedIdentifier::key(recording.id) == key && isLocalOnlyRecording(recording);
    });
}
