// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>
#include <QuorvantisProduct/model/TranscriptionRetryStatus.h>

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class ProductSession;

// What the transcript page reads of the session for one recording, taken in one go so that the
// page's rules are plain functions of the recording and these values.
struct TranscriptSessionState {
    // Playback.
    std::optional<QString> playbackID {};
    std::optional<QString> playbackLoadingID {};
    std::optional<QUrl> playbackAudioURL {};
    double playbackTime = 0;
    double playbackDuration = 0;
    float playbackRate = 1.0F;
    bool isPlaying = false;
    // The session holds a player for this recording.
    bool canSeekPlayback = false;
    bool canRequestPlayback = false;

    // Transcription retry.
    TranscriptionRetryStatus transcriptionRetry {};
    bool canRetryTranscription = false;
    // A retry's task is held.
    bool isRetryingTranscription = false;
    bool isAccountTransitioning = false;
    TranscriptionMode mode = TranscriptionMode::local;

    // A capture is busy.
    bool isBusy = false;
    bool showsTranscriptTimestamps = false;
    // The `manageAccount` hook is set.
    bool canManageAccount = false;
    // Newest first.
    QList<PasteReceipt> pasteReceipts {};

    static TranscriptSessionState of(const ProductSession &session, const RecordingItem &item);
};
