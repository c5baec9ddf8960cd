// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationDelegate.h"
#include "LocalSetupDescription.h"

#include <QuorvantisApp/menu/AboutDialog.h>
#include <QuorvantisApp/preview/PreviewSessionDriver.h>
#include <QuorvantisApp/selfcheck/UISelfCheck.h>
#include <QuorvantisApp/shortcut/RecordingShortcutController.h>
#include <QuorvantisApp/shortcut/SystemRecordingShortcutRegistration.h>
#include <QuorvantisApp/update/ApplicationUpdateBackend.h>
#include <QuorvantisApp/update/UpdateAvailableDialog.h>
#include <QuorvantisApp/window/CompactRecordingPanel.h>
#include <QuorvantisApp/window/RecordingWindowPresenter.h>
#include <QuorvantisCloudIntegration/library/HostedRecordingDriver.h>
#include <QuorvantisControlIntegration/server/LocalControlServer.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisLib/target/RecordingPasteTargetTracker.h>
#include <QuorvantisLocalIntegration/models/LocalModelInstaller.h>
#include <QuorvantisPlatform/linux/OpenedUrlListener.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/PreferencesStore.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/model/UnavailableSessionDriver.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisPlatform/BundleInfo.h>
#include <QuorvantisProduct/session/ErrorDescription.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace {
// startControlServer() appends the error's description to this text, hence the colon and the space
// at its end.
const auto controlServerFailure = QStringLiteral("The command-line connection could not be started: ");

// The sample account of the preview: signed in, so every page shows as for a real user.
ProductAccount previewAccount()
{
    return ProductAccount {
        .id = QStringLiteral("preview-account"),
        .name = QStringLiteral("Preview Account"),
        .email = QStringLiteral("preview@example.com"),
        .isSignedIn = true,
        .isOfflineProfile = false,
    };
}
}

// The options are read from m_arguments, not from the parameter, which has been moved from by
// then. This relies on m_arguments being declared before m_options, as members are initialised in
// the order of their declaration.
ApplicationDelegate::ApplicationDelegate(QStringList arguments, const ShellServices &services, QObject *parent)
    : QObject(parent)
    , selfCheck(runUISelfCheck)
    , m_arguments(std::move(arguments))
    , m_options(LaunchOptions::from(m_arguments))
    , m_services(services)
{
}

ApplicationDelegate::~ApplicationDelegate()
{
    // This runs in the destructor's body because the members are destroyed after it: the session,
    // the client and the control server still exist while the shutdown uses them.
    applicationWillTerminate();
    // The Library's drivers outlive the delegate in the work they still have in flight (a hosted
    // refresh, an upload), which would run on against the scheduler and the transport the shell
    // takes with it: that work stops here, as it does when the Library changes.
    if (m_hostedDriver)
        m_hostedDriver->cancelBackgroundWork();
    else if (m_engineDriver)
        m_engineDriver->cancelBackgroundWork();
}

void ApplicationDelegate::applicationDidFinishLaunching()
{
    if (m_hasLaunched)
        return;
    m_hasLaunched = true;

    // The driver and the store: sample data in the developer modes, which never write the
    // preferences file; otherwise a placeholder until the Library is chosen.
    std::shared_ptr<const PreferencesStore> store;
    // In the preview `store` stays null, and the session is given no preferences file to write.
    if (m_options.isPreview) {
        m_launchDriver = std::make_shared<PreviewSessionDriver>();
        // The settings show a model installer in the preview too; what it may fetch goes to a
        // folder that leaves with the application.
        m_previewModels = std::make_unique<QTemporaryDir>();
        m_modelInstaller = std::make_shared<LocalModelInstaller>(m_previewModels->filePath(QStringLiteral("Models")));
    } else {
        m_launchDriver = std::make_shared<UnavailableSessionDriver>();
        store = std::make_shared<PreferencesStore>(ProductIdentity::stateDirectory());
        m_modelInstaller = std::make_shared<LocalModelInstaller>(
            QDir(ProductIdentity::stateDirectory()).filePath(QStringLiteral("Models")));
    }
    // The session starts on the launch driver in every mode. In normal mode configureConnection()
    // later chooses the Library whose driver takes the placeholder's place.
    m_session = std::make_unique<ProductSession>(ProductSession::Configuration {
        .driver = m_launchDriver,
        .store = store,
        .isPreview = m_options.isPreview,
        .scheduler = m_services.scheduler,
        .completionSound = m_services.completionSound,
        .modelInstaller = m_modelInstaller,
        .clipboard = m_services.clipboard,
    });

    // The preview's appearance is set before installSessionHooks(), so this change does not call
    // preferencesChanged(), which works on a window and a tray item that are not there yet.
    if (m_options.previewAppearance) {
        ProductPreferences preferences = m_session->preferences();
        preferences.appearance = *m_options.previewAppearance;
        m_session->setPreferences(std::move(preferences));
    }
    // The cast succeeds for the preview's driver alone, so a real session starts with neither
    // sample recordings nor the sample account.
    if (const auto preview = std::dynamic_pointer_cast<PreviewSessionDriver>(m_launchDriver)) {
        preview->populate();
        m_session->setAccount(previewAccount());
    }

    installSessionHooks();
    // The dialog is made before the coordinator because the update backend keeps using it. The
    // members are declared in the same order, so the dialog is also destroyed after the
    // coordinator.
    m_updateDialog = std::make_unique<UpdateAvailableDialog>();
    m_updater = std::make_unique<ProductUpdaterCoordinator>(
        *m_session, *m_services.scheduler,
        applicationUpdateBackend(m_services.bundle.get(), *m_services.scheduler, *m_updateDialog,
                                 m_services.loopbackAuthorities,
                                 [self = QPointer(this)](const QString &copyPath) {
                                     if (self)
                                         self->relaunchAfterTermination(copyPath);
                                 }));
    // The session gets a plain pointer; the delegate keeps the ownership in m_updater.
    m_session->updater = m_updater.get();

    // The Library takes longest to read: it is read while the window is built.
    if (!m_options.isPreview)
        startLocalLibraryReadEarly();
    setupMenu();
    buildMainWindow();
    subscribeWindowToSession();
    // The self-check does not present the main window, so no exposure would come to wait for: the
    // rest of the launch runs at once. It also goes without the tray item.
    if (!m_options.checksUI) {
        presentMainWindow();
        updateStatusItem(m_session->preferences().showMenuBar);
        followTray();
        finishLaunchOnceOnScreen();
    } else {
        finishLaunchOnScreen();
    }

    // The client has to exist before configureConnection(), which hands it the API base. The
    // preview skips the whole block, so its account hooks stay unset and it has no control server.
    if (!m_options.isPreview) {
        configureLocalSetup();
        configureCloud();
        configureConnection();
        startControlServer();
        listenForOpenedUrls();
    }
    installApplicationCallbacks();

    // The rest of the launch works on the session's first Library, which may still be read off
    // the main thread.
    afterLibraryRead([this] {
        // With a Library still being read this runs later, from the delegate's own queue;
        // otherwise it runs before applicationDidFinishLaunching() returns.
        m_session->refresh();
        if (m_options.previewState)
            configureState(*m_options.previewState, m_launchDriver,
                           m_options.isPreview ? FixtureCapture::adjusted : FixtureCapture::leftAlone);

        // The self-check comes first: URLs on the command line are not opened in a "--check-ui"
        // launch, nor in the preview.
        if (m_options.checksUI)
            startSelfCheck(m_launchDriver);
        else if (!m_options.isPreview && !m_options.openedURLs.isEmpty())
            applicationOpenURLs(QUrl::fromStringList(m_options.openedURLs));
    });
}

void ApplicationDelegate::finishLaunchOnScreen()
{
    // The flag is set before the work, not after it. A call that comes back here while the steps
    // below run returns at once, and afterLaunchOnScreen() already runs its argument directly.
    if (std::exchange(m_hasFinishedLaunchOnScreen, true))
        return;
    m_isWaitingForMainWindowOnScreen = false;
    if (m_services.openDesktop)
        m_services.openDesktop();
    if (!m_options.isPreview) {
        if (m_services.workspace)
            m_pasteTargetTracker = std::make_unique<RecordingPasteTargetTracker>(*m_services.workspace);
        auto registration =
            std::make_unique<SystemRecordingShortcutRegistration>(ProductFlavor::production, m_session->shortcutSetup());
        // The shortcuts are taken before the registration is moved into the controller on the next
        // line; afterwards `registration` is null.
        m_globalShortcuts = registration->shortcuts();
        m_recordingShortcut = std::make_unique<RecordingShortcutController>(*m_session, std::move(registration));
        // Preference changes made before this point found no controller and were skipped by
        // preferencesChanged(), so the current preferences are applied now.
        m_recordingShortcut->update(m_session->preferences());
    }
    // The exchange empties the member before the first call, so the loop walks a list of its own,
    // and nothing a callback does to m_afterLaunchOnScreen can disturb it.
    for (const std::function<void()> &then : std::exchange(m_afterLaunchOnScreen, {}))
        then();
}

void ApplicationDelegate::finishLaunchOnceOnScreen()
{
    // Something may have needed the launch's rest while the window was being presented. It has
    // then run already, and neither the filter nor the timer is wanted.
    if (m_hasFinishedLaunchOnScreen)
        return;
    m_isWaitingForMainWindowOnScreen = true;
    // A widget has a window handle once its native window exists, so presentMainWindow() must have
    // run before this.
    m_window->windowHandle()->installEventFilter(this);
    // The timer is not cancelled by an exposure. If the window appears after 0.3 seconds, the
    // launch finishes then, and the call at 2 seconds returns at the first test of
    // finishLaunchOnScreen(). With `this` as its context, the timer does nothing once the delegate
    // is gone.
    QTimer::singleShot(kMainWindowShownWait, this, &ApplicationDelegate::finishLaunchOnScreen);
}

void ApplicationDelegate::afterLaunchOnScreen(std::function<void()> then)
{
    if (m_hasFinishedLaunchOnScreen)
        then();
    else
        m_afterLaunchOnScreen.push_back(std::move(then));
}

void ApplicationDelegate::installSessionHooks()
{
    const QPointer<ApplicationDelegate> self(this);
    // The presenter is tested because the hook is installed before the window is built; a change
    // until then has nothing to present.
    m_session->onCompactChanged = [self](bool compact) {
        if (self && !self->m_options.checksUI && self->m_windowPresenter)
            self->m_windowPresenter->setCompact(compact);
    };
    m_session->onPreferencesChanged = [self](const ProductPreferences &preferences) {
        if (self)
            self->preferencesChanged(preferences);
    };
}

void ApplicationDelegate::preferencesChanged(const ProductPreferences &preferences)
{
    // The cast gives both entries of the braced list one type. The compact panel's pointer is null
    // until compactPanel() has built it.
    apply(preferences.appearance, { static_cast<QWidget *>(m_window.get()), m_compact.get() });
    // In the preview, and until the launch has finished on screen, there is no controller to
    // update.
    if (m_recordingShortcut)
        m_recordingShortcut->update(preferences);
    updateStatusItem(preferences.showMenuBar);
    // Each change of a preference comes through here, not just one of the API base or the mode, so
    // configureConnection() has to cope with calls that change nothing for it.
    if (!m_options.isPreview)
        configureConnection();
}

void ApplicationDelegate::configureLocalSetup()
{
    // The recognizer services are gathered once and kept in the hook, while the runtime is
    // resolved anew on each call, so the description follows the preferences it is given. An error
    // thrown for a missing runtime reaches the hook's caller.
    m_session->localSetupDescription = [services = localRecognizerServices(m_services)](const ProductPreferences &preferences) {
        return describeLocalSetup(resolvingLocalRuntime(preferences, *services.runtime.bundle), services);
    };
}

ProductPreferences ApplicationDelegate::resolvingLocalRuntime(const ProductPreferences &preferences,
                                                                const BundleInfo &bundle)
{
    // A path the user chose wins over the included runtime. It is returned as it is, without a
    // test here that the file exists.
    if (!preferences.localExecutablePath.isEmpty())
        return preferences;
    if (const std::optional<QString> included = bundle.includedLocalRuntime()) {
        // The path goes into a copy, so the caller's preferences keep their empty path and a later
        // call looks for the included runtime again.
        ProductPreferences resolved = preferences;
        resolved.localExecutablePath = *included;
        return resolved;
    }
    // A build that ships its recognizer lost it; ours ship none, so the user brings one.
    if (bundle.informationString(QLatin1String(BundleInfo::kLocalRuntimeVariantKey)))
        throw ProductError(QStringLiteral("The included local runtime is missing. Reinstall ") + ProductIdentity::displayName()
                           + QStringLiteral(", or choose a custom runtime in Advanced settings."));
    // This is reached when no path was chosen, the bundle includes no runtime and it names no
    // runtime variant either, so reinstalling would not help.
    throw ProductError(QStringLiteral("No local speech runtime is installed. Install whisper.cpp's whisper-cli, then "
                                      "choose it with Choose custom runtime… in Advanced settings."));
}

void ApplicationDelegate::startControlServer()
{
    // The server stays in a local pointer until start() has succeeded. When it throws, the server
    // is destroyed on leaving the function and controlServer() stays null.
    auto server = std::make_unique<LocalControlServer>(*m_session, ProductIdentity::stateDirectory(),
                                                       *m_services.scheduler);
    try {
        server->start();
        m_controlServer = std::move(server);
    } catch (...) {
        // A failure ends as the session's message and the launch goes on without the control
        // server. An exception without a description leaves the opening sentence alone.
        m_session->setErrorMessage(controlServerFailure + errorDescription(std::current_exception()).value_or(QString()));
    }
}

void ApplicationDelegate::startSelfCheck(std::shared_ptr<RecordingSessionDriver> driver)
{
    const QPointer<ApplicationDelegate> self(this);
    // The lambda has its own copies of the check, the arguments and the driver, so a later change
    // of `selfCheck` does not affect this run. The returned task is kept in m_selfCheck.
    m_selfCheck = launch(this, [self, check = selfCheck, arguments = m_arguments, driver]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto running = check(arguments, *self, driver);
        co_await std::move(running);
    });
}
