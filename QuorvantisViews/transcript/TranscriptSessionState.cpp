// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptSessionState.h"

#include <QuorvantisProduct/session/ProductSession.h>

// Takes a snapshot of the session as plain values, filled field by field through its const
// getters. Three of them (seek, request, retry) are asked about `item`, while the others describe
// the session as a whole, so playbackID may belong to another recording. Nothing here follows
// later changes; a fresh state needs another call.
TranscriptSessionState TranscriptSessionState::of(const ProductSession &session, const RecordingItem &item)
{
    // Designated initialisers must keep the order in which the struct declares its fields.
    return {
        .playbackID = session.playbackID(),
        .playbackLoadingID = session.playbackLoadingID(),
        .playbackAudioURL = session.playbackAudioURL(),
        .playbackTime = session.playbackTime(),
        .playbackDuration = session.playbackDuration(),
        .playbackRate = session.playbackRate(),
        .isPlaying = session.isPlaying(),
        .canSeekPlayback = session.canSeekPlayback(item),
        .canRequestPlayback = session.canRequestPlayback(item),
        .transcriptionRetry = session.transcriptionRetry(),
        .canRetryTranscription = session.canRetryTranscription(item),
        .isRetryingTranscription = session.isRetryingTranscription(),
        .isAccountTransitioning = session.isAccountTransitioning(),
        .mode = session.preferences().mode,
        .isBusy = session.snapshot().isBusy(),
        .showsTranscriptTimestamps = session.showsTranscriptTimestamps(),
        .canManageAccount = bool(session.manageAccount),
        .pasteReceipts = session.pasteReceipts(),
    };
}
