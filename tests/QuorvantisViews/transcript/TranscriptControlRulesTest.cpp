// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/transcript/TranscriptControlRules.h>

#include <gtest/gtest.h>

namespace TranscriptControlRulesTest {
using Middle = TranscriptPlayback::Middle;
using Action = TranscriptRetryControls::Action;
using RetryState = TranscriptionRetryStatus::State;

// The states below name a recording by its id. Those that use this one concern the recording under
// test, and those with recording-2 must leave its controls alone.
const QString kItem = QStringLiteral("recording-1");
const QUrl kItemFile = QUrl::fromLocalFile(QStringLiteral("/recordings/recording-1.wav"));
// Differs from the recording's own file, so the address in the waveform shows whether it came from
// the recording or from the playback state.
const QUrl kFetchedFile = QUrl::fromLocalFile(QStringLiteral("/cache/recording-1.m4a"));

// Builds the recording under test. Passing std::nullopt stands for a recording that has no audio
// file of its own.
RecordingItem recording(std::optional<QUrl> audioURL)
{
    RecordingItem item;
    item.id = kItem;
    // The stored length in seconds. It is the source of the 00:42 expected in each playback row
    // and of the waveform's 42 where this recording is not the current one.
    item.duration = 42;
    item.audioURL = std::move(audioURL);
    return item;
}

TEST(TranscriptControlRulesTest, ThePlaybackCardFollowsThisRecordingsPlaybackState)
{
    struct Case {
        const char *name;
        std::optional<QUrl> audioURL;
        TranscriptSessionState state;
        QString playName;
        bool playEnabled;
        QString currentTime;
        Middle middle;
        QString middleText;
        // Compared only in rows whose middle is the waveform. The other rows leave it empty, and
        // its content is not checked there.
        PlaybackWaveform::Values waveform;
        double position;
    };
    // Another recording is playing, at 7 of 90 seconds and with a file of its own. None of these
    // values may appear on this recording's card, which stays at 00:00 and offers Play.
    const TranscriptSessionState otherPlaying { .playbackID = QStringLiteral("recording-2"),
                                                .playbackAudioURL = kFetchedFile,
                                                .playbackTime = 7,
                                                .playbackDuration = 90,
                                                .isPlaying = true,
                                                .canRequestPlayback = true };
    // A running download comes first, even when a file is there. Next comes the waveform, from the
    // published file if this recording is current and otherwise from its own file. Without a file
    // the card offers the download if playback can be requested, and otherwise says that the audio
    // is unavailable. In the fetched row, 12.6 seconds are shown as 00:12, cut and not rounded,
    // while the position stays 12.6. The waveform takes the published 41.5, although the stored
    // length is 42.
    const QList<Case> cases {
        { "remote playback, no file", std::nullopt, { .canRequestPlayback = true }, "Play recording", true, "00:00",
          Middle::downloadHint, "Download audio to play", {}, 0 },
        { "no remote playback, no file", std::nullopt, {}, "Play recording", false, "00:00", Middle::unavailable,
          "Audio unavailable", {}, 0 },
        { "loading this one", std::nullopt, { .playbackLoadingID = kItem, .canRequestPlayback = true }, "Play recording",
          true, "00:00", Middle::downloading, "Downloading audio\u2026", {}, 0 },
        { "loading wins over a file", kItemFile, { .playbackLoadingID = kItem, .canRequestPlayback = true },
          "Play recording", true, "00:00", Middle::downloading, "Downloading audio\u2026", {}, 0 },
        { "fetched and current", std::nullopt,
          { .playbackID = kItem, .playbackAudioURL = kFetchedFile, .playbackTime = 12.6, .playbackDuration = 41.5,
            .canSeekPlayback = true, .canRequestPlayback = true },
          "Play recording", true, "00:12", Middle::waveform, "", { kFetchedFile, 41.5, true }, 12.6 },
        { "playing", kItemFile,
          { .playbackID = kItem, .playbackAudioURL = kItemFile, .playbackTime = 3.2, .playbackDuration = 42,
            .isPlaying = true, .canSeekPlayback = true, .canRequestPlayback = true },
          "Pause playback", true, "00:03", Middle::waveform, "", { kItemFile, 42, true }, 3.2 },
        { "another one current", kItemFile, otherPlaying, "Play recording", true, "00:00", Middle::waveform, "",
          { kItemFile, 42, false }, 0 },
        { "another one current, no file here", std::nullopt, otherPlaying, "Play recording", true, "00:00",
          Middle::downloadHint, "Download audio to play", {}, 0 },
    };
    for (const Case &c : cases) {
        // The C locale is passed in explicitly, so the expected texts do not depend on the machine
        // that runs the test.
        const TranscriptPlayback playback = transcriptPlayback(recording(c.audioURL), c.state, QLocale::c());
        SCOPED_TRACE(c.name);
        EXPECT_EQ(playback.playName, c.playName);
        // The symbol is derived from the expected name, so a row cannot ask for a pause label with
        // a play symbol.
        EXPECT_EQ(playback.playSymbol, c.playName == QLatin1String("Pause playback") ? "pause.fill" : "play.fill");
        EXPECT_EQ(playback.playEnabled, c.playEnabled);
        EXPECT_EQ(playback.currentTime, c.currentTime);
        // The stored length, also while another file's length is published.
        EXPECT_EQ(playback.totalTime, QStringLiteral("00:42"));
        EXPECT_EQ(playback.middle, c.middle);
        EXPECT_EQ(playback.middleText, c.middleText);
        // The waveform can only be used for seeking when this recording is the current one: in the
        // row where another one plays, it is expected to be disabled although the file is there.
        if (c.middle == Middle::waveform) {
            EXPECT_EQ(playback.waveform.audioURL, c.waveform.audioURL);
            EXPECT_EQ(playback.waveform.duration, c.waveform.duration);
            EXPECT_EQ(playback.waveform.enabled, c.waveform.enabled);
            EXPECT_EQ(playback.position, c.position);
        }
    }
}

TEST(TranscriptControlRulesTest, SpeedsAreTheLocalesShortestNumberWithATimesSign)
{
    QStringList english;
    for (const float rate : kPlaybackRates)
        english.append(playbackRateLabel(rate, QLocale(QLocale::English, QLocale::UnitedStates)));
    // Whole rates carry no decimals and the others only the digits they need: 1 and 1.5, not 1.00
    // and 1.50. The order follows kPlaybackRates, so reordering the rates fails here too.
    EXPECT_EQ(english, (QStringList { "0.75\u00D7", "1\u00D7", "1.25\u00D7", "1.5\u00D7", "2\u00D7" }));
    // The same rate with a decimal comma, which shows that the number is written for the given
    // locale.
    EXPECT_EQ(playbackRateLabel(1.25F, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("1,25\u00D7"));
    TranscriptSessionState state;
    // A state in which no rate was set must show the normal speed, so the default counts as 1 and
    // not as 0.
    EXPECT_EQ(transcriptPlayback(recording(std::nullopt), state, QLocale::c()).rateLabel, QStringLiteral("1\u00D7"));
    state.playbackRate = 1.5F;
    EXPECT_EQ(transcriptPlayback(recording(std::nullopt), state, QLocale::c()).rateLabel, QStringLiteral("1.5\u00D7"));
}

TEST(TranscriptControlRulesTest, TheRetryControlsFollowThisRecordingsRetry)
{
    // Expected wherever a retry is offered and the state names no mode, so transcription on this
    // computer is the default. The hosted text needs the mode to be set.
    const QString local = QStringLiteral("Transcribes the saved audio on this computer. Existing text is kept. Nothing is pasted.");
    const QString hosted =
        QStringLiteral("Uses your saved audio and current hosted allowance. Existing text is kept. Nothing is pasted.");
    const QString running = QStringLiteral("Retrying transcription from saved audio\u2026");
    const QString cancelling = QStringLiteral("Cancelling transcription\u2026");
    const QString recovered = QStringLiteral("Transcription recovered.");
    const QString failed = QStringLiteral("Retry did not complete. Your audio and existing text are still saved.");
    const QString cancelled = QStringLiteral("Retry cancelled. Your audio and existing text are still saved.");

    struct Case {
        const char *name;
        TranscriptSessionState state;
        // The rows name only the members that matter, and the rest keep their defaults. The whole
        // value is compared, so a text or an enabled button that a row does not name fails it.
        TranscriptRetryControls controls;
    };
    // The operation id is random on each call, so an expected result cannot rest on a particular
    // one. Only the recording's id and the state decide the rows.
    const auto retry = [](const QString &recordingId, RetryState state) {
        return TranscriptionRetryStatus { .operationId = QUuid::createUuid(), .recordingId = recordingId, .state = state };
    };
    // A run of this recording replaces the retry button with progress, even while it still
    // qualifies, and once it is cancelling it cannot be cancelled again. An outcome is shown with
    // the button if the recording qualifies and alone if it does not. Another recording's run only
    // disables the button, and its outcome is not shown here. A busy capture or an account
    // transition also keeps the button and its explanation but disables it.
    const QList<Case> cases {
        { "idle, qualifies", { .canRetryTranscription = true }, { .action = Action::retry, .retryEnabled = true, .explanation = local } },
        { "idle, hosted", { .canRetryTranscription = true, .mode = TranscriptionMode::hosted },
          { .action = Action::retry, .retryEnabled = true, .explanation = hosted } },
        { "does not qualify", {}, {} },
        { "running, still qualifies",
          { .transcriptionRetry = retry(kItem, RetryState::running), .canRetryTranscription = true, .isRetryingTranscription = true },
          { .action = Action::progress, .progressText = running, .cancelEnabled = true } },
        { "cancelling", { .transcriptionRetry = retry(kItem, RetryState::cancelling), .isRetryingTranscription = true },
          { .action = Action::progress, .progressText = cancelling, .cancelEnabled = false } },
        { "completed, still qualifies", { .transcriptionRetry = retry(kItem, RetryState::completed), .canRetryTranscription = true },
          { .action = Action::retry, .retryEnabled = true, .explanation = local, .outcome = recovered } },
        { "failed", { .transcriptionRetry = retry(kItem, RetryState::failed) }, { .outcome = failed } },
        { "cancelled", { .transcriptionRetry = retry(kItem, RetryState::cancelled) }, { .outcome = cancelled } },
        { "another recording's run", { .transcriptionRetry = retry(QStringLiteral("recording-2"), RetryState::running),
                                       .canRetryTranscription = true, .isRetryingTranscription = true },
          { .action = Action::retry, .retryEnabled = false, .explanation = local } },
        { "another recording's outcome", { .transcriptionRetry = retry(QStringLiteral("recording-2"), RetryState::failed),
                                           .canRetryTranscription = true },
          { .action = Action::retry, .retryEnabled = true, .explanation = local } },
        { "capture busy", { .canRetryTranscription = true, .isBusy = true },
          { .action = Action::retry, .retryEnabled = false, .explanation = local } },
        { "account transition", { .canRetryTranscription = true, .isAccountTransitioning = true },
          { .action = Action::retry, .retryEnabled = false, .explanation = local } },
    };
    // The recording has no audio file in any row, so the retry is offered on the strength of the
    // state alone.
    for (const Case &c : cases)
        EXPECT_EQ(transcriptRetryControls(recording(std::nullopt), c.state), c.controls) << c.name;
}
}
