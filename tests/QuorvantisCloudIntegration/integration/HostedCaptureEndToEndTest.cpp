// SPDX-License-Identifier: GPL-3.0-or-later
// A hosted capture end to end: the engine driver in hosted mode, whose provider factory builds the
// hosted stream provider with the credential sources the application gives it, the real engine
// on faked desktop operations fed 30 s of a test WAV by its recorder, and the hosted doubles as
// the service over loopback TLS, signed in through the real controller.
#include "HostedEndToEndFixture.h"

#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <tests/support/AudioSignals.h>

#include <QFile>

namespace hosted_capture_end_to_end_test {

using namespace std::chrono_literals;

class HostedCaptureEndToEnd : public HostedEndToEndFixture {
protected:
    HostedCaptureEndToEnd() { hosted.stream.script.keepsAudio = true; }
    ~HostedCaptureEndToEnd() override
    {
        driver.reset();
        EXPECT_TRUE(pumpUntil([&] { return work->isIdle(); }, 10s));
    }

    void SetUp() override
    {
        signedIn();
        driver = std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration{
            .stateDirectory = home.filePath(QStringLiteral("Library")),
            .originDirectory = std::nullopt,
            .pasteTargetSnapshot = [] { return std::nullopt; },
            .stationSnapshot = {},
            .providerFactory = [this](const ProductPreferences &) { return hostedProvider(work); },
            .engineOperations = desktop.fakeOperations(),
            .scheduler = &system,
        });
        driver->setOnEvent([this](const DriverEvent &event) { events.push_back(event); });
    }

    // The payload of a 30-second test WAV: a tone at 24 kHz.
    QByteArray testWavPayload()
    {
        const AudioFormat format{24'000, 1, AudioSampleFormat::int16};
        const QUrl wav = QUrl::fromLocalFile(home.filePath(QStringLiteral("tone.wav")));
        writeCaptureWav(sineBuffer(format, 30 * 24'000, 0.3).data, wav);
        QFile file(wav.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the test WAV");
        return file.readAll().mid(44);
    }

    qint64 receivedBytes() const
    {
        return hosted.stream.sessions().empty() ? 0 : hosted.stream.sessions().front().audioBytes;
    }

    // Records `pcm` through the recorder at five times a microphone's pace, stops, and gives the
    // Library's entry once its transcription has settled.
    RecordingItem record(const QByteArray &pcm)
    {
        ProductPreferences preferences;
        preferences.mode = TranscriptionMode::hosted;
        preferences.apiBase = hosted.apiBase();
        waitForTask(driver->start(preferences), 10s);
        if (!desktop.recorder)
            throw std::runtime_error("no recorder was started");
        deliverPaced(pcm, [&](qsizetype offset) {
            // Well inside the session's queue of 480,000 bytes.
            if (!pumpUntil([&] { return offset - receivedBytes() < 240'000; }, 10s))
                throw std::runtime_error(QStringLiteral("the stream stopped taking audio at %1 bytes (%2 received): %3")
                                             .arg(offset)
                                             .arg(receivedBytes())
                                             .arg(failures().join(QLatin1Char('|')))
                                             .toStdString());
        });
        return stopped();
    }

    // Stops the recording and gives the Library's entry once its transcription has settled.
    RecordingItem stopped()
    {
        waitForTask(driver->stop(), 10s);
        const auto settled = [&] {
            const std::optional<SessionSnapshot> shown = lastSnapshot();
            return !driver->recordings().isEmpty()
                && driver->recordings().front().transcriptionState != RecordingTranscriptionState::pending && shown
                && !shown->isBusy();
        };
        if (!pumpUntil(settled, 30s))
            throw std::runtime_error("the recording did not settle");
        return driver->recordings().front();
    }

    std::optional<SessionSnapshot> lastSnapshot() const
    {
        for (auto event = events.crbegin(); event != events.crend(); ++event) {
            if (const auto *shown = std::get_if<DriverEvent::Snapshot>(&event->payload))
                return shown->snapshot;
        }
        return std::nullopt;
    }

    QStringList failures() const
    {
        QStringList messages;
        for (const DriverEvent &event : events) {
            if (const auto *failure = std::get_if<DriverEvent::Failure>(&event.payload))
                messages.append(failure->message);
        }
        return messages;
    }

    std::shared_ptr<ProductWorkTracker> work = std::make_shared<ProductWorkTracker>();
    std::shared_ptr<PublicEngineDriver> driver;
    std::vector<DriverEvent> events;
};

TEST_F(HostedCaptureEndToEnd, TheServiceGetsEveryByteInOrderAndTheLibraryKeepsTheTextAndTheAudio)
{
    hosted.stream.script.finalText = QStringLiteral("Thirty seconds of a steady tone.");
    const QByteArray pcm = testWavPayload();
    const RecordingItem entry = record(pcm);

    ASSERT_EQ(hosted.stream.sessions().size(), 1U);
    const HostedStreamRecord &stream = hosted.stream.sessions().front();
    EXPECT_TRUE(stream.audio == pcm) << stream.audio.size() << " bytes of " << pcm.size() << " arrived";
    const QStringList kinds = stream.kinds();
    EXPECT_LT(kinds.lastIndexOf(QStringLiteral("<binary>")), kinds.indexOf(QStringLiteral("input.finish")));

    EXPECT_EQ(entry.transcriptionState, RecordingTranscriptionState::complete);
    EXPECT_EQ(entry.text(), hosted.stream.script.finalText);
    ASSERT_TRUE(entry.audioURL.has_value());
    QFile retained(entry.audioURL->toLocalFile());
    ASSERT_TRUE(retained.open(QIODevice::ReadOnly));
    EXPECT_TRUE(retained.readAll().mid(44) == pcm) << "the retained WAV holds the capture";
}

TEST_F(HostedCaptureEndToEnd, NoSpeechLeavesAFailedEntryWithItsAudioAndSaysSo)
{
    hosted.stream.script.error = HostedStreamScript::Error{QStringLiteral("NO_SPEECH"), {HostedStreamMoment::After::finish}};
    const QByteArray pcm = testWavPayload();
    const RecordingItem entry = record(pcm);

    EXPECT_EQ(entry.transcriptionState, RecordingTranscriptionState::failed);
    ASSERT_TRUE(entry.audioURL.has_value());
    EXPECT_EQ(QFileInfo(entry.audioURL->toLocalFile()).size(), 44 + pcm.size()) << "the captured audio stays";
    const std::optional<SessionSnapshot> shown = lastSnapshot();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->liveTranscriptionState, LiveTranscriptionState::noSpeech());
    const QString noSpeech = QStringLiteral("No speech was detected in this recording. Your captured audio remains on this computer.");
    EXPECT_EQ(shown->phase, RecordingPhase::failed);
    EXPECT_EQ(shown->statusDetail, noSpeech);
    EXPECT_TRUE(failures().contains(noSpeech)) << failures().join(QStringLiteral(" | ")).toStdString();
}

class HostedCaptureBehindARenewal : public HostedCaptureEndToEnd {
protected:
    // No longer than the renewal margin: every credential is renewed first.
    HostedCaptureBehindARenewal() { hosted.broker.knobs.tokenLifetime = 60s; }
};

// A renewal the broker holds past the ten seconds of audio the stream queues while it waits: the
// recording shows at once that its transcription is gone, and why, while the capture goes on, and
// ends naming what it waited for, with all its audio.
TEST_F(HostedCaptureBehindARenewal, ARenewalHeldPastTheQueueIsShownAtOnceAndTheAudioKept)
{
    const QString noAnswer =
        QStringLiteral("The hosted sign-in did not answer in time. Your captured audio remains on this computer. Try again.");
    const std::shared_ptr<HttpGate> held = hosted.holdTokenRequests();
    ProductPreferences preferences;
    preferences.mode = TranscriptionMode::hosted;
    preferences.apiBase = hosted.apiBase();
    waitForTask(driver->start(preferences), 10s);
    ASSERT_TRUE(desktop.recorder);
    const QByteArray pcm = testWavPayload().left(12 * 48'000);
    deliverPaced(pcm);

    std::optional<SessionSnapshot> shown;
    const auto unavailableWhileRecording = [&] {
        shown = lastSnapshot();
        return shown && shown->phase == RecordingPhase::recording
            && shown->liveTranscriptionState == LiveTranscriptionState::unavailable();
    };
    ASSERT_TRUE(pumpUntil(unavailableWhileRecording, 10s)) << failures().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(shown->transcriptionStatusMessage(), QStringLiteral("Transcription unavailable. Audio is still recording."));
    EXPECT_EQ(shown->statusDetail, noAnswer);
    EXPECT_TRUE(failures().contains(noAnswer)) << "told while the capture goes on";
    held->open();

    const RecordingItem entry = stopped();
    EXPECT_EQ(entry.transcriptionState, RecordingTranscriptionState::failed);
    ASSERT_TRUE(entry.audioURL.has_value());
    EXPECT_EQ(QFileInfo(entry.audioURL->toLocalFile()).size(), 44 + pcm.size()) << "the captured audio stays";
    EXPECT_TRUE(hosted.stream.upgrades().isEmpty());
}

} // namespace hosted_capture_end_to_end_test
