// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <QuorvantisViews/notices/ProductNoticeAnnouncer.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeApplicationIcons.h>
#include <tests/support/FakeApplicationWorkspace.h>
#include <tests/support/FakeDesktopOpeners.h>
#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/FakeEngineDesktop.h>
#include <tests/support/FakeHostedAccountClient.h>
#include <tests/support/FakeInstalledApplications.h>
#include <tests/support/views/FakeApplicationChooser.h>
#include <tests/support/views/FakeFileChooser.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSystemTray.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/ScopedEnvironmentVariable.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QuorvantisFoundation/BackgroundWrites.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>

#include <QCoreApplication>
#include <QDir>

#include <memory>
#include <optional>

// A launch in a private home: the state folder is the test's own, the services are fakes (the
// engines' desktop, the hosted account client), local captures run the recognizer stand-in, and
// the self-check only records that it was started and what the session had by then.
class TestLaunch {
public:
    explicit TestLaunch(QStringList flags)
    {
        flags.prepend(QStringLiteral("quorvantis-app"));
        delegate = std::make_unique<ApplicationDelegate>(flags, services);
        delegate->selfCheck = [this](QStringList arguments, ApplicationDelegate &, std::shared_ptr<RecordingSessionDriver> driver)
            -> QCoro::Task<void> {
            selfCheckArguments = arguments;
            selfCheckDriver = driver;
            co_return;
        };
    }
    ~TestLaunch()
    {
        delegate.reset();
        scheduler.runPending();
        settleBackgroundWrites();
    }

    void finishLaunching()
    {
        delegate->applicationDidFinishLaunching();
        // What the launch left for later turns: the session's work and the self-check's start.
        scheduler.runPending();
        QCoreApplication::sendPostedEvents();
        scheduler.runPending();
        EXPECT_TRUE(awaitLibrary()) << "the launch's Library never arrived";
    }

    // Runs the event loop until no Library is being read for the next driver (a Library is read
    // off the main thread, and its driver installed on a later turn); false at the deadline.
    bool awaitLibrary(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return runUntil(
            [this] {
                scheduler.runPending();
                return !delegate->isReadingLibrary();
            },
            timeout);
    }

    // Runs the event loop until the work the launch left in flight has ended (over a real driver,
    // the first Library refresh on the engine's thread); false at the deadline.
    bool settleLaunch()
    {
        return runUntil([this] {
            scheduler.runPending();
            return session().isIdleForApplicationTermination();
        });
    }

    ProductSession &session() const { return *delegate->session(); }
    // The hosted models as a launch in a test fetches them: never over the network.
    static QCoro::Task<HostedProviderCatalog> offlineHostedProviders()
    {
        throw ProductError(QStringLiteral("The test has no network."));
        co_return HostedProviderCatalog {};
    }
    QString stateFile(const QString &name) const { return QDir(ProductIdentity::stateDirectory()).filePath(name); }

    TemporaryHome home;
    // The tests' standard paths live under HOME.
    ScopedEnvironmentVariable homeVariable { "HOME", home.path().toUtf8() };
    // The instance folder, where a launch listens for a second one, is the test's own too.
    ScopedEnvironmentVariable runtimeVariable { "XDG_RUNTIME_DIR", home.path().toUtf8() };
    // The desktop's tray, none until a test brings one.
    FakeSystemTray tray;
    FakeScheduler scheduler;
    FakeApplicationWorkspace workspace;
    std::shared_ptr<included_runtime::FixedBundle> bundle = std::make_shared<included_runtime::FixedBundle>();
    FakeDesktopSettings desktopSettings;
    FakeUrlOpener urlOpener;
    FakeDesktopSettingsOpener settingsOpener;
    TintedSymbolCache symbols;
    FakeApplicationIcons applicationIcons;
    FakeInstalledApplications installedApplications;
    FakeApplicationChooser applicationChooser;
    FakeFileChooser fileChooser;
    ProductNoticeAnnouncer noticeAnnouncer;
    FakeEngineDesktop engineDesktop;
    std::shared_ptr<FakeHostedAccountClient> cloud = std::make_shared<FakeHostedAccountClient>();
    ShellServices services {
        .scheduler = &scheduler,
        .workspace = &workspace,
        .bundle = bundle,
        .tray = &tray,
        .views = {
            .noticeAnnouncer = &noticeAnnouncer,
            .desktopSettings = &desktopSettings,
            .urlOpener = &urlOpener,
            .settingsOpener = &settingsOpener,
            .scheduler = &scheduler,
            .symbols = &symbols,
            .applicationIcons = &applicationIcons,
            .installedApplications = &installedApplications,
            .applicationChooser = &applicationChooser,
            .fileChooser = &fileChooser,
        },
        .engineOperations = engineDesktop.fakeOperations(),
        .recognizerLauncher = std::make_shared<PosixSpawnSandboxLauncher>(stand_in::launcher()),
        .makeAccountClient = [this] { return cloud; },
        .fetchHostedProviders = [](QString) { return offlineHostedProviders(); },
    };
    std::unique_ptr<ApplicationDelegate> delegate;
    std::optional<QStringList> selfCheckArguments;
    std::shared_ptr<RecordingSessionDriver> selfCheckDriver;

private:
    // A driver the session retired may still be preparing for the quit when the launch goes: it
    // waits for the process's background writes, its deadline a timer on `scheduler`. Those waits
    // end on the event loop here, while the scheduler lives, rather than in a later test that runs
    // the event loop after this launch's members are gone. A wait that ends may go on to the next
    // (the audio queue's, then the outbox's), hence a few rounds.
    void settleBackgroundWrites()
    {
        for (int round = 0; round < 3; ++round) {
            const QFuture<void> ran = backgroundWrites().perform([] {});
            EXPECT_TRUE(runUntil([&ran] { return ran.isFinished(); })) << "the background writes never ran";
            deliverPostedEvents();
            scheduler.runPending();
        }
    }
};

