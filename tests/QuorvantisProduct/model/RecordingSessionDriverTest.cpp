// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/model/RecordingSessionDriver.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisProduct/model/UnavailableSessionDriver.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Runs session drivers through their public calls and checks the error, result or event that comes
// back. A driver with empty overrides exposes the defaults of the base class, and a second set of
// tests covers the driver that stands in when recording is impossible. Calls return lazy or
// running coroutine tasks, so await wraps each in a SharedTask and blocks on its future. The two
// helpers below it turn a thrown error into a comparable optional, where nullopt means success.
// Events need no waiting, because send calls the callback before it returns.
template<typename T>
T await(QCoro::Task<T> task)
{
    return waitFor(SharedTask<T>(std::move(task)).future());
}

// The kind of the `Error` the task ends with, or nothing when it succeeds.
template<typename Error, typename T>
std::optional<typename Error::Kind> kindThrownBy(QCoro::Task<T> task)
{
    // Just the Error type asked for is caught. An exception of another type leaves this helper and
    // fails the test, so a wrong error class can't pass for a matching kind.
    try {
        await(std::move(task));
    } catch (const Error &error) {
        return error.kind();
    }
    return std::nullopt;
}

template<typename T>
std::optional<QString> descriptionThrownBy(QCoro::Task<T> task)
{
    // The lambda moves the task out of the parameter, so it can run just once. The value of a
    // successful task is dropped and nullopt is returned.
    return thrownDescription([&] { await(std::move(task)); });
}

// A driver that provides the required members only, so every other member keeps its default.
class MinimalDriver final : public RecordingSessionDriver {
public:
    using RecordingSessionDriver::send;

    // A body of co_return makes each override a coroutine that finishes without an effect or an
    // error. What the tests observe on this driver therefore comes from the base class.
    QCoro::Task<void> start(ProductPreferences, OperationScope, CancellationToken) override { co_return; }
    QCoro::Task<void> pause(OperationScope, CancellationToken) override { co_return; }
    QCoro::Task<void> resume(OperationScope, CancellationToken) override { co_return; }
    QCoro::Task<void> stop(OperationScope, CancellationToken) override { co_return; }
    QCoro::Task<void> discard(OperationScope, CancellationToken) override { co_return; }
    QCoro::Task<void> refresh(OperationScope, CancellationToken) override { co_return; }
    QCoro::Task<void> rename(QString, QString, OperationScope, CancellationToken) override { co_return; }
    QCoro::Task<void> deleteRecording(QString, OperationScope, CancellationToken) override { co_return; }
    QCoro::Task<void> deletePasteReceipt(QString, OperationScope, CancellationToken) override { co_return; }
    QCoro::Task<void> clearPasteHistory(OperationScope, CancellationToken) override { co_return; }
};

// The id is fixed and the other fields keep their defaults, so differences in playback results
// come from the audio URL alone.
RecordingItem recordingWithAudio(std::optional<QUrl> audioURL)
{
    RecordingItem recording;
    recording.id = u"recording-1"_s;
    recording.audioURL = std::move(audioURL);
    return recording;
}

TEST(RecordingSessionDriverDefaults, PlaybackNeedsAnExistingLocalFile)
{
    const TemporaryHome home;
    const QString existing = home.filePath(u"audio.wav"_s);
    QFile file(existing);
    // Opening for writing creates the file, and closing it at once leaves it empty. Playback still
    // accepts it further down, so the default looks at whether the file exists and not at whether
    // it holds audio.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    MinimalDriver driver;
    const QString unavailable = u"Audio is not available for this recording."_s;
    // No URL, a remote URL and a local path with no file behind it all end with the same sentence,
    // so a caller can't tell the three apart by the text.
    EXPECT_EQ(descriptionThrownBy(driver.playbackURL(recordingWithAudio(std::nullopt))), unavailable);
    EXPECT_EQ(descriptionThrownBy(driver.playbackURL(recordingWithAudio(QUrl(u"https://example.com/a.wav"_s)))),
              unavailable);
    EXPECT_EQ(descriptionThrownBy(driver.playbackURL(
                  recordingWithAudio(QUrl::fromLocalFile(home.filePath(u"missing.wav"_s))))),
              unavailable);
    // The URL comes back unchanged, without a copy or a conversion to another location.
    EXPECT_EQ(await(driver.playbackURL(recordingWithAudio(QUrl::fromLocalFile(existing)))),
              QUrl::fromLocalFile(existing));
    EXPECT_FALSE(driver.supportsRemotePlayback());
}

TEST(RecordingSessionDriverDefaults, ADriverThatCannotTellIsNeverReadyToQuit)
{
    MinimalDriver driver;
    EXPECT_FALSE(driver.hasUnsavedRecordings());
    EXPECT_FALSE(driver.hasUnresolvedCapture());
    // Having nothing unsaved and nothing unresolved is not enough to be ready. The base class
    // answers false here, so a driver must override this to let the application quit.
    EXPECT_FALSE(driver.isReadyForApplicationTermination());
    EXPECT_FALSE(driver.supportsTranscriptionRetry());
    EXPECT_EQ(driver.transcriptionRetryEvidence(), std::nullopt);
    // There is no result to compare. The call has to be harmless on a driver that started no
    // background work.
    driver.cancelBackgroundWork();

    using UpdateKind = ProductUpdateError::Kind;
    using RetryKind = TranscriptionRetryError::Kind;
    // Preparing to quit fails with cleanup, while the capture recovery calls below fail with
    // unavailable. The two kinds must stay distinct.
    EXPECT_EQ(kindThrownBy<ProductUpdateError>(driver.prepareForApplicationTermination()), UpdateKind::cleanup);
    EXPECT_EQ(kindThrownBy<ProductUpdateError>(driver.retryCaptureSaving()), UpdateKind::unavailable);
    EXPECT_EQ(kindThrownBy<ProductUpdateError>(driver.discardCaptureRecovery()), UpdateKind::unavailable);
    EXPECT_EQ(kindThrownBy<TranscriptionRetryError>(driver.retryTranscription(u"r"_s, {})), RetryKind::unavailable);
    EXPECT_EQ(kindThrownBy<TranscriptionRetryError>(driver.retranscribe(u"r"_s, {})), RetryKind::unavailable);
}

TEST(RecordingSessionDriverDefaults, ACancelledCallEndsWithCancellationNotAFailure)
{
    MinimalDriver driver;
    CancellationSource source;
    // Cancelling before the calls are made keeps the outcome independent of timing.
    source.cancel();
    // Without the cancelled token this call would fail with the cleanup kind, and the next one
    // with the sentence about unavailable audio. Cancellation must therefore be checked before
    // either refusal.
    EXPECT_THROW(await(driver.prepareForApplicationTermination({}, source.token())), CancellationError);
    EXPECT_THROW(await(driver.playbackURL(recordingWithAudio(std::nullopt), {}, source.token())), CancellationError);
}

TEST(RecordingSessionDriver, EventsReachTheCurrentCallbackWithTheirScope)
{
    MinimalDriver driver;
    // No callback has been set yet, so this event must be dropped without calling an empty
    // function.
    driver.send(DriverEvent::failure(u"nobody listens"_s));

    const OperationScope scope { .retry = OperationScope::Context { QUuid::createUuid(), 7 } };
    QList<DriverEvent> received;
    driver.setOnEvent([&](const DriverEvent &event) {
        received.append(event);
        // Clearing the callback replaces the function that is still running. The append after it
        // uses captured references, so it works only if send keeps the running callable alive
        // until it returns.
        driver.setOnEvent({});   // the session retiring the driver from inside its receiver
        received.append(event);
    });
    driver.send(DriverEvent::failure(u"Transcription failed."_s, scope));
    // The callback was cleared during the previous event, so this one must reach nobody.
    driver.send(DriverEvent::library({}));

    // Both entries come from the first delivered event, appended once before and once after the
    // callback was cleared. A third entry would mean that the library event got through.
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0].scope, scope);
    // This has to stop the test on a mismatch, because std::get throws when the variant holds
    // another alternative.
    ASSERT_TRUE(std::holds_alternative<DriverEvent::Failure>(received[0].payload));
    EXPECT_EQ(std::get<DriverEvent::Failure>(received[0].payload).message, u"Transcription failed."_s);
    EXPECT_FALSE(driver.onEvent());
}

// Counts every event the driver sends. Tests compare the counter with zero to show that a refusal
// reaches the caller through the task alone and is not also reported as an event.
class UnavailableSessionDriverTest : public testing::Test {
protected:
    UnavailableSessionDriverTest()
    {
        driver.setOnEvent([this](const DriverEvent &) { ++events; });
    }

    UnavailableSessionDriver driver;
    int events = 0;
};

TEST_F(UnavailableSessionDriverTest, RefusesToRecordWithWhatToSetUp)
{
    ProductPreferences hosted;
    hosted.mode = TranscriptionMode::hosted;
    // Default preferences get the sentence about a local model and hosted ones the sentence about
    // signing in, so the mode selects the advice.
    EXPECT_EQ(descriptionThrownBy(driver.start(ProductPreferences())),
              u"Choose an installed local speech model in Settings to start recording."_s);
    EXPECT_EQ(descriptionThrownBy(driver.start(hosted)),
              u"Sign in and connect your hosted transcription provider to start recording."_s);
    EXPECT_EQ(events, 0);

    // While the Library it stands in for is read, there is nothing to set up: only to wait.
    UnavailableSessionDriver loading(UnavailableSessionDriver::Reason::libraryLoading);
    // With this reason the mode no longer matters, and both values must give the same sentence.
    for (const TranscriptionMode mode : {TranscriptionMode::local, TranscriptionMode::hosted}) {
        ProductPreferences preferences;
        preferences.mode = mode;
        EXPECT_EQ(descriptionThrownBy(loading.start(preferences)),
                  u"Wait for the current app operation to finish before recording."_s);
    }
}

TEST_F(UnavailableSessionDriverTest, KeepsNoLibrary)
{
    // Calls that have nothing to act on succeed quietly, which lets callers issue them without
    // first asking which driver is installed.
    EXPECT_EQ(descriptionThrownBy(driver.pause()), std::nullopt);
    EXPECT_EQ(descriptionThrownBy(driver.resume()), std::nullopt);
    EXPECT_EQ(descriptionThrownBy(driver.stop()), std::nullopt);
    EXPECT_EQ(descriptionThrownBy(driver.discard()), std::nullopt);
    EXPECT_EQ(descriptionThrownBy(driver.refresh()), std::nullopt);
    EXPECT_EQ(descriptionThrownBy(driver.deletePasteReceipt(u"receipt"_s)), std::nullopt);
    EXPECT_EQ(descriptionThrownBy(driver.clearPasteHistory()), std::nullopt);
    // Renaming and deleting name a specific recording, and this driver holds none. They fail where
    // the calls above succeed, so the caller learns that nothing was changed.
    EXPECT_EQ(descriptionThrownBy(driver.rename(u"any"_s, u"Title"_s)), u"The recording is not available."_s);
    EXPECT_EQ(descriptionThrownBy(driver.deleteRecording(u"any"_s)), u"The recording is not available."_s);
    EXPECT_EQ(events, 0);
}

TEST_F(UnavailableSessionDriverTest, CanQuitAtAnyMomentAndRetriesNothing)
{
    // This is the opposite of the base class default. With no capture and no library there is
    // nothing to finish, so the driver is ready and preparing to quit succeeds.
    EXPECT_TRUE(driver.isReadyForApplicationTermination());
    EXPECT_FALSE(driver.hasUnsavedRecordings());
    EXPECT_FALSE(driver.hasUnresolvedCapture());
    EXPECT_EQ(descriptionThrownBy(driver.prepareForApplicationTermination()), std::nullopt);
    EXPECT_EQ(kindThrownBy<ProductUpdateError>(driver.retryCaptureSaving()), ProductUpdateError::Kind::unavailable);
    EXPECT_EQ(kindThrownBy<TranscriptionRetryError>(driver.retranscribe(u"any"_s, {})),
              TranscriptionRetryError::Kind::unavailable);
    EXPECT_EQ(events, 0);
}

TEST_F(UnavailableSessionDriverTest, ACancelledStartEndsWithCancellation)
{
    CancellationSource source;
    source.cancel();
    // The same call without a cancelled token ends with the set-up sentence, so cancellation has
    // to win over the refusal here too.
    EXPECT_THROW(await(driver.start(ProductPreferences(), {}, source.token())), CancellationError);
}
}
