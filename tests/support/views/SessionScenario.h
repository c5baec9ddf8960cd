// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLocalIntegration/models/LocalModelInstaller.h>
#include <QuorvantisProduct/hosted/HostedProviderCatalogStore.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/notices/ProductNoticeAnnouncer.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <tests/support/FakeApplicationIcons.h>
#include <tests/support/FakeAudioPlayer.h>
#include <tests/support/FakeClipboard.h>
#include <tests/support/FakeDesktopOpeners.h>
#include <tests/support/FakeInstalledApplications.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>
#include <tests/support/FakeUpdaterCoordinator.h>
#include <tests/support/models/FakeModelTransport.h>
#include <tests/support/views/FakeApplicationChooser.h>
#include <tests/support/views/FakeFileChooser.h>

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

// A real ProductSession over a scripted driver, virtual time, an in-memory clipboard and hooks
// that record their calls, brought into a named state through the session's public operations
// and the driver's events only, as the application would reach it. Views are built over it for
// captures, the view host and its tests. Every state a view shows is added here.
//
// Hosted pieces (sign-in, restoration) run against the session's hooks and loaders; a load the
// state leaves running waits for a promise the scenario holds until it goes. Dates come from the
// scenario's clock: the Library's recordings are made on the days up to 31 January 2025.
class SessionScenario {
public:
    // Thrown for a state that is not in states().
    class UnknownState : public std::invalid_argument {
    public:
        explicit UnknownState(const QString &state);
    };

    // The names of the states, in the order they are listed.
    static QStringList states();

    explicit SessionScenario(const QString &state);
    ~SessionScenario();
    SessionScenario(const SessionScenario &) = delete;
    SessionScenario &operator=(const SessionScenario &) = delete;

    const QString &state() const { return m_state; }
    ProductSession &session() { return *m_session; }
    FakeSessionDriver &driver() { return *m_driver; }
    FakeScheduler &scheduler() { return m_scheduler; }
    FakeClipboard &clipboard() { return *m_clipboard; }
    FakeUrlOpener &urlOpener() { return m_urlOpener; }
    FakeApplicationIcons &applicationIcons() { return m_applicationIcons; }
    FakeInstalledApplications &installedApplications() { return m_installedApplications; }
    FakeApplicationChooser &applicationChooser() { return m_applicationChooser; }
    FakeFileChooser &fileChooser() { return m_fileChooser; }
    // The session's speech-model installer, over a folder of the scenario's own, downloading
    // through the fake transport.
    LocalModelInstaller &modelInstaller() { return *m_modelInstaller; }
    FakeModelTransport &modelTransport() { return *m_modelTransport; }
    // An update coordinator available to the views that are handed it, whose automatic checks are
    // off until a view turns them on; the session itself has no updater.
    FakeUpdaterCoordinator &updater() { return m_updater; }
    // How often each hook was called, by name ("signIn", "signInInBrowser", …).
    const QMap<QString, int> &hookCalls() const { return m_hookCalls; }

    ProductNoticeAnnouncer &noticeAnnouncer() { return m_noticeAnnouncer; }

    // Runs the event loop and the virtual clock's due work until `reached` holds, then delivers what
    // was posted and what that posts in turn; false when it does not hold within a few seconds.
    bool advanceUntil(const std::function<bool()> &reached);

    // A hook that counts its calls by `name` and loads an account only when the scenario goes.
    ProductSession::AccountLoader heldLoader(const QString &name);

    // What a view of this scenario is handed; `desktop` is the process's desktop settings.
    ViewContext viewContext(DesktopSettings &desktop);

    // The receipts of the "paste-history" state, newest first; the application "org.example.Editor"
    // has an icon of its own.
    static constexpr int kPasteHistoryReceipts = 12;
    static inline const QString kIconApplication = QStringLiteral("org.example.Editor");

    // The rules of the "auto-submit" state: two installed applications and one whose entry is gone.
    static constexpr int kAutoSubmitRules = 3;

    // The speech models the local model section offers in the "local-model-…" states: "Fast" and
    // "Balanced" as the catalog describes them, but of a few megabytes, so that they download and
    // verify at once. The states are: "local-model-selected" (Fast installed and selected),
    // "local-model-damaged" (a damaged Fast selected), "local-model-downloading" (Fast held at half
    // of its download), "local-model-failed" (the download failed), "local-model-custom-runtime" (a
    // model and recognizer of the user's own).
    static const QList<LocalModelDownload> &localModels();
    // The bytes of each of localModels().
    static QByteArray localModelBytes(const LocalModelDownload &model);
    // The path the installer stores `model` under.
    QString installedPath(const LocalModelDownload &model) const;

    // The hosted catalog of the "hosted-…" states: "Quick Stream" (interim) recommended, "Batch
    // Files" and "Legacy Engine" (not ready). The states are: "hosted-signed-out",
    // "hosted-loading" (the load held), "hosted-loaded", "hosted-loaded-fixed" (no selection
    // support), "hosted-unavailable" (a saved provider the catalog lacks) and "hosted-load-failed".
    static HostedProviderCatalog hostedCatalog(bool supportsSelection);
    // Lets the held load of "hosted-loading" finish with the catalog.
    void finishHostedLoad();
    // How often the catalog loader was called.
    int hostedLoads() const { return m_hostedLoads; }

    // The recordings of the "library" state, and of the retry and playback states.
    static constexpr int kLibraryRecordings = 9;
    // The recordings of "library-twelve", three a day on the four days up to 31 January 2025.
    static constexpr int kLongLibraryRecordings = 12;
    // In "playback-waveform" both have WAV files the scenario wrote (12 and 24 seconds of a
    // speech-like envelope); the first plays from 3.2 s on a FakeAudioPlayer.
    static inline const QString kPlayedRecording = QStringLiteral("recording-1");
    static inline const QString kUnplayedRecording = QStringLiteral("recording-2");

    // The published values a view test asks about: page ("library", "transcript(<id>)", …),
    // settingsPage, profilePresented, errorMessage, notice, isCompact, isSigningIn, playbackTime,
    // playbackRate, the preferences document as stored (preferences), the model installer's state
    // and bytes received (modelInstall), the driver's calls counted by member, the hooks' calls by
    // name, the addresses handed to the URL opener (openedUrls) and the updater's automatic checks
    // (automaticallyChecks).
    QJsonObject publishedState() const;

private:
    struct Reach;
    static const QList<Reach> &table();

    // advanceUntil, throwing when the state is not reached.
    void settle(const std::function<bool()> &reached);

    void signIn();
    // Hosted mode, the account's restoration failed for want of a connection.
    void reachRetryAvailable();
    // A sign-in started and held before its account is loaded; with or without the browser road.
    void startHeldSignIn(bool offersBrowser);
    void addLibrary(int count = kLibraryRecordings);
    void addPasteHistory();
    // Auto-paste on with `count` rules (for more than the three named ones, "org.example.appN" set to `off`).
    void addAutoSubmitRules(int count);
    void startRecording();
    // Signed in, with `path` as the selected model, after writing `bytes` there when given.
    void selectLocalModel(const QString &path, const std::optional<QByteArray> &bytes = std::nullopt);
    void startLocalModelDownload();
    // Hosted mode with a catalog loader that answers `load`; signed in unless told otherwise.
    void enterHosted(std::function<QCoro::Task<HostedProviderCatalog>()> load, bool signedIn = true);
    QCoro::Task<HostedProviderCatalog> heldHostedLoad();
    void startRetry(bool holds);
    void playWrittenAudio();
    // The played recording's transcript page: three timed segments with timestamps shown, two pastes
    // of it, its audio loaded and paused at 3.2 s.
    void openTranscript();

    QString m_state;
    FakeScheduler m_scheduler;
    std::shared_ptr<FakeSessionDriver> m_driver = std::make_shared<FakeSessionDriver>();
    std::shared_ptr<FakeClipboard> m_clipboard = std::make_shared<FakeClipboard>();
    FakeUrlOpener m_urlOpener;
    FakeDesktopSettingsOpener m_settingsOpener;
    TintedSymbolCache m_symbols;
    FakeApplicationIcons m_applicationIcons;
    FakeInstalledApplications m_installedApplications;
    FakeApplicationChooser m_applicationChooser;
    FakeFileChooser m_fileChooser;
    FakeUpdaterCoordinator m_updater;
    QTemporaryDir m_models;
    std::shared_ptr<FakeModelTransport> m_modelTransport = std::make_shared<FakeModelTransport>();
    std::shared_ptr<LocalModelInstaller> m_modelInstaller;
    std::shared_ptr<QPromise<HostedProviderCatalog>> m_pendingCatalog = std::make_shared<QPromise<HostedProviderCatalog>>();
    int m_hostedLoads = 0;
    bool m_catalogHeld = false;
    ProductNoticeAnnouncer m_noticeAnnouncer;
    QMap<QString, int> m_hookCalls;
    std::shared_ptr<QPromise<ProductAccount>> m_pendingAccount = std::make_shared<QPromise<ProductAccount>>();
    QList<std::shared_ptr<FakeAudioPlayer>> m_players;
    // The audio files the scenario writes.
    std::unique_ptr<QTemporaryDir> m_audio;
    QList<SessionTask<void>> m_tasks;
    std::unique_ptr<ProductSession> m_session;
};
