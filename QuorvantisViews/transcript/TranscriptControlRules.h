// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TranscriptSessionState.h"

#include <QuorvantisViews/playback/PlaybackWaveform.h>

#include <QLocale>
#include <QString>

#include <array>
#include <optional>

// What the transcript page's playback card and retry controls show, worked out from the recording
// and the session's state without any widget.

// The playback card: play or pause, the time, the download state or the waveform, the length and
// the speed.
struct TranscriptPlayback {
    // What sits between the two times.
    enum class Middle { downloading, downloadHint, unavailable, waveform };

    QString playSymbol {};
    QString playName {};
    bool playEnabled = false;
    QString currentTime {};
    Middle middle = Middle::waveform;
    // The text of the downloading, hint and unavailable rows.
    QString middleText {};
    // For Middle::waveform.
    PlaybackWaveform::Values waveform {};
    double position = 0;
    QString totalTime {};
    QString rateLabel {};
};

TranscriptPlayback transcriptPlayback(const RecordingItem &item, const TranscriptSessionState &state,
                                      const QLocale &locale = QLocale());

// The speeds the menu offers, in its order.
inline constexpr std::array<float, 5> kPlaybackRates { 0.75F, 1.0F, 1.25F, 1.5F, 2.0F };

// A speed as the menu writes it: the locale's shortest number and "×" ("1.25×", "1×").
QString playbackRateLabel(float rate, const QLocale &locale = QLocale());

// The retry controls: the progress row or the retry button with its explanation, then the outcome.
struct TranscriptRetryControls {
    enum class Action { none, progress, retry };

    Action action = Action::none;
    // Action::progress.
    QString progressText {};
    bool cancelEnabled = false;
    // Action::retry.
    bool retryEnabled = false;
    QString explanation {};
    std::optional<QString> outcome {};

    bool operator==(const TranscriptRetryControls &) const = default;
};

TranscriptRetryControls transcriptRetryControls(const RecordingItem &item, const TranscriptSessionState &state);
