// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeClipboard.h>
#include <tests/support/FakeDesktopOpeners.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>

// A real session over the scripted driver in the circumstances the recorder's rules tell apart:
// the developer preview or not, an account that may record or none, the mode and the speech model.
// It counts what it tells its hooks and copies to an in-memory clipboard; the recorder's views are
// built over it with `context()`.
class RecorderSessionFixture : public DeterministicViewFixture {
protected:
    using Member = FakeSessionDriver::Member;

    struct Setup {
        bool isPreview = false;
        bool signedIn = true;
        TranscriptionMode mode = TranscriptionMode::hosted;
        QString localModelPath = QStringLiteral("/models/ggml-base.en.bin");
    };

    void makeSession(const Setup &setup)
    {
        session = std::make_unique<ProductSession>(ProductSession::Configuration {
            .driver = driver,
            .isPreview = setup.isPreview,
            .scheduler = &scheduler,
            .clipboard = clipboard,
        });
        session->onCompactChanged = [this](bool compact) { compactChanges.append(compact); };
        session->onRecordingAccountRequired = [this] { ++accountRequests; };
        ProductPreferences preferences = session->preferences();
        preferences.mode = setup.mode;
        preferences.localModelPath = setup.localModelPath;
        session->setPreferences(preferences);
        if (setup.signedIn)
            session->setAccount(ProductAccount { .id = QStringLiteral("account-1"),
                                                 .name = QStringLiteral("Avery Quinn"),
                                                 .email = QStringLiteral("avery@example.com"),
                                                 .isSignedIn = true });
    }

    ViewContext context()
    {
        return ViewContext { .desktopSettings = &desktop,
                             .urlOpener = &urlOpener,
                             .settingsOpener = &settingsOpener,
                             .scheduler = &scheduler,
                             .symbols = &symbols };
    }

    // Runs the loop and the virtual clock until `reached` holds.
    bool settle(const std::function<bool()> &reached)
    {
        return runUntil([&] {
            scheduler.runPending();
            return reached();
        });
    }

    // Runs until the work the session began has ended.
    bool drain()
    {
        return settle([this] { return session->backgroundWork()->isIdle(); });
    }

    // The driver reports `snapshot`; returns once the session publishes it and the views refreshed.
    void publish(const SessionSnapshot &snapshot)
    {
        driver->sendEvent(DriverEvent::snapshot(snapshot));
        ASSERT_TRUE(settle([&] { return session->snapshot() == snapshot; }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Starts a capture through the session and has the driver report it recording.
    void startRecording(SessionSnapshot recording)
    {
        session->start();
        ASSERT_TRUE(settle([&] { return driver->callsOf(Member::start).size() == 1; }));
        recording.phase = RecordingPhase::recording;
        publish(recording);
    }

    qsizetype callsOf(Member member) const { return driver->callsOf(member).size(); }

    // A quit asked for now, which waits while the session is busy: the application's quit passes
    // through the update coordinator, whatever the build's updates.
    void askToQuitWhileBusy()
    {
        updater = std::make_unique<ProductUpdaterCoordinator>(*session, scheduler, [](ProductUpdaterCoordinator &, bool) {
            return ProductUpdaterCoordinator::BackendStart(ProductUpdaterCoordinator::UpdatesRefused {});
        });
        ASSERT_EQ(updater->requestTermination([](bool) {}), TerminationReply::later);
        ASSERT_TRUE(updater->isTerminationWaiting());
    }

    FakeScheduler scheduler;
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    FakeUrlOpener urlOpener;
    FakeDesktopSettingsOpener settingsOpener;
    TintedSymbolCache symbols;
    std::unique_ptr<ProductSession> session;
    // The quit handshake's, once askToQuitWhileBusy() asked.
    std::unique_ptr<ProductUpdaterCoordinator> updater;
    QList<bool> compactChanges;
    int accountRequests = 0;
};
