// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSessionSupport.h"

#include <QuorvantisProduct/model/TranscriptionRetryError.h>

#include <QuorvantisLocalIntegration/models/LocalModelDownload.h>

#include <QFile>

#include <gtest/gtest.h>

namespace {
using Member = FakeSessionDriver::Member;

// A session with a failed recording whose retry the driver holds.
struct RetryingFixture : RecordingFixture {
    // EXPECT failures in a constructor do not stop the test that follows, so a test that depends
    // on the held retry should assert it again before going on.
    RetryingFixture()
    {
        // The recording's audioURL names a real, if empty, file. It lies in the fixture's
        // temporary home, a member that is already constructed when this body runs.
        QFile audio(home.filePath(u"a.wav"_s));
        EXPECT_TRUE(audio.open(QIODevice::WriteOnly));
        RecordingItem failed = recordingItem(u"a"_s);
        failed.isSaved = true;
        failed.audioURL = QUrl::fromLocalFile(audio.fileName());
        failed.transcriptionState = RecordingTranscriptionState::failed;
        driver->sendEvent(DriverEvent::library({failed}));
        // The hold has to be in place before the request, or the call could complete before a test
        // sees it running.
        driver->answer(Member::retryTranscription).holds = true;
        session->requestTranscriptionRetry(u"a"_s, TranscriptionRetryIntent::recover);
        EXPECT_TRUE(runUntil([this] { return driver->heldCalls(Member::retryTranscription) == 1; }));
    }

    TemporaryHome home;
};

// What a throwing call was refused with, or none.
template<typename Call>
std::optional<QString> refusal(Call call)
{
    // Only a UserFacingError becomes a sentence. An exception of another type leaves this helper
    // and fails the calling test.
    try {
        call();
    } catch (const UserFacingError &error) {
        return error.description();
    }
    return std::nullopt;
}
}

TEST(ProductSessionContextWork, AHeldRetryKeepsEveryContextChangeAndCaptureAway)
{
    RetryingFixture fixture;
    ProductSession &session = *fixture.session;
    ASSERT_TRUE(session.isRetryingTranscription());
    const QString retryBusy = TranscriptionRetryError(TranscriptionRetryError::Kind::busy).description();

    EXPECT_FALSE(session.isIdleForApplicationTermination());

    // start reports its refusal through errorMessage and does not throw, so it is checked
    // differently from the calls wrapped in refusal below.
    session.start();
    EXPECT_EQ(session.errorMessage(), u"Wait for the current app operation to finish before recording."_s);

    EXPECT_EQ(refusal([&] { session.replaceDriver(std::make_shared<FakeSessionDriver>()); }),
        u"Finish recording or retry transcription before changing accounts or transcription mode."_s);
    ProductPreferences changed = session.preferences();
    changed.language = u"fr"_s;
    // The task is awaited inside the lambda, so the refusal is caught whether it comes from the
    // call itself or from the awaited result.
    EXPECT_EQ(refusal([&] { waitForTask(session.applyPreferences(changed)); }),
        u"Finish recording, retry transcription or the account change before applying new preferences."_s);
    EXPECT_EQ(refusal([&] { session.requestSignOut(); }), u"Finish recording or the account change before signing out."_s);

    // The refused start left a sentence behind. Clearing it proves that the next one was written
    // by authenticate.
    session.setErrorMessage(std::nullopt);
    EXPECT_FALSE(session.authenticate());
    EXPECT_EQ(session.errorMessage(), retryBusy);

    session.installLocalModel(LocalModelDownload {});
    EXPECT_EQ(session.errorMessage(), u"Finish recording, retry transcription or updating before installing a model."_s);

    // The start refused above must not have been queued either: once the retry has ended and the
    // session has settled, the driver still has no start call.
    fixture.driver->release(Member::retryTranscription);
    ASSERT_TRUE(settle(session));
    EXPECT_TRUE(fixture.driver->callsOf(Member::start).isEmpty());
}

TEST(ProductSessionContextWork, AChangeOfModeOrAccountCancelsTheRunningLibraryWork)
{
    struct Case {
        const char *name;
        std::function<void(ProductSession &)> change;
    };
    // Each change moves to the other mode, or the other account.
    const Case cases[] = {
        {"mode", [](ProductSession &session) {
             ProductPreferences other = session.preferences();
             // The target depends on the current mode because the change runs twice for each case.
             // A fixed target would make the second run no change at all, and nothing would be
             // cancelled.
             other.mode = other.mode == TranscriptionMode::local ? TranscriptionMode::hosted : TranscriptionMode::local;
             session.setPreferences(other);
         }},
        {"account", [](ProductSession &session) {
             ProductAccount other = signedInAccount();
             // Alternates for the same reason: from account-1 the first run gives account-2 and
             // the second gives account-1 again.
             other.id = session.account().id == u"account-2"_s ? u"account-1"_s : u"account-2"_s;
             session.setAccount(other);
         }},
    };
    for (const Case &change : cases) {
        SCOPED_TRACE(change.name);
        RetryingFixture fixture;
        ProductSession &session = *fixture.session;

        change.change(session);

        // Checked before the release: the status turns to cancelled at once, while the driver
        // still holds its call.
        EXPECT_EQ(session.transcriptionRetry().state, TranscriptionRetryStatus::State::cancelled);
        fixture.driver->release(Member::retryTranscription);
        ASSERT_TRUE(settle(session));

        // Held only after the retry has settled, so the second change finds the refresh as the one
        // piece of running work.
        fixture.driver->answer(Member::refresh).holds = true;
        session.refresh();
        ASSERT_TRUE(runUntil([&] { return fixture.driver->heldCalls(Member::refresh) == 1; }));
        change.change(session);
        EXPECT_EQ(session.libraryRefresh().state, LibraryRefreshStatus::State::cancelled);
        fixture.driver->release(Member::refresh);
        ASSERT_TRUE(settle(session));
    }
}
