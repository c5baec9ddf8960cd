// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LaunchOptions.h"
#include "ShellServices.h"

#include <QuorvantisApp/menu/ApplicationMenuAction.h>
#include <QuorvantisApp/menu/StatusIndicator.h>

#include <QuorvantisCloudIntegration/library/HostedLibraryFiles.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/driver/LibraryArchive.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/update/TerminationReply.h>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AboutDialog;
class BundleInfo;
class CompactRecordingPanel;
class GlobalShortcuts;
class HostedAccountClient;
class HostedRecordingDriver;
class LocalControlServer;
class LocalModelInstaller;
class OpenedUrlListener;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QSystemTrayIcon;
class QToolBar;
class QToolButton;
class RecordingToolbarTitleView;
class RecordingWindowPresenter;
class Scheduler;
class ProductSession;
class ProductUpdaterCoordinator;
class QMainWindow;
class QTemporaryDir;
class RecordingPasteTargetTracker;
class RecordingShortcutController;
class RecordingSessionDriver;
class UpdateAvailableDialog;
class ProductPage;
class PublicEngineDriver;
class RecordingTranscriptionProvider;
struct ProductPreferences;
struct RecordingItem;
struct SessionSnapshot;

// The top of the application: it makes the product session when the application has finished
// launching and assembles the shell around it — the main window, the control server and the
// session's hooks — in the launch mode the command line asks for (normal, preview or the UI
// self-check). Lives on the main thread for the life of the process.
class ApplicationDelegate final : public QObject {
    Q_OBJECT

public:
    // Runs the UI self-check of a "--check-ui" launch with the process arguments and the driver
    // the session was made with; it ends the process. runUISelfCheck unless a test says otherwise.
    using SelfCheck = std::function<QCoro::Task<void>(QStringList arguments, ApplicationDelegate &delegate,
                                                      std::shared_ptr<RecordingSessionDriver> driver)>;

    // `services` must outlive the delegate.
    ApplicationDelegate(QStringList arguments, const ShellServices &services, QObject *parent = nullptr);
    ~ApplicationDelegate() override;

    // The launch sequence; runs once, on the first turn of the event loop. What the main window
    // does not need to be drawn waits until it is on screen (finishLaunchOnScreen()).
    void applicationDidFinishLaunching();
    // The launch's rest once the main window is on screen (its first exposure, or
    // kMainWindowShownWait after it was shown when no exposure comes; at once when no window is
    // shown), or earlier when one of its parts is first needed: the desktop services the engines
    // record and deliver with and the completion sound (`ShellServices::openDesktop`), and in
    // normal mode the paste-target tracker, the recording shortcut and the Library's driver. Runs
    // once; a later call does nothing.
    void finishLaunchOnScreen();
    bool hasFinishedLaunchOnScreen() const { return m_hasFinishedLaunchOnScreen; }
    static constexpr std::chrono::seconds kMainWindowShownWait { 2 };

    // The preferences a local capture runs with: a chosen recognizer as it is, else the one the
    // application ships (`bundle`'s Helpers/whisper-cli, when its owner may run it) put in their
    // place without saving. Throws ProductError when there is neither.
    static ProductPreferences resolvingLocalRuntime(const ProductPreferences &preferences, const BundleInfo &bundle);

    // Whether a fixture state writes its recorder phase and elapsed time into the snapshot. Only
    // over the preview driver: over a real one a phase nothing records in would hold the session
    // busy for good.
    enum class FixtureCapture { adjusted, leftAlone };

    // Shows the named arrangement of the window (the preview's "--preview-state", the self-check's
    // galleries): the idle recorder page without the profile card, then the state's page, settings
    // pane, profile card, compact mode, title and recorder. The live capture and the driver's own
    // title change need the preview driver and are skipped for any other; an unknown name shows
    // the idle recorder page. Returns before the driver's title change has run.
    void configureState(const QString &name, const std::shared_ptr<RecordingSessionDriver> &driver,
                        FixtureCapture capture = FixtureCapture::adjusted);

    SelfCheck selfCheck;

    // ---- The UI self-check's galleries, after the flags of the launch's arguments (GalleryOptions).
    // Each creates the folder `directory`, renders its states into it and returns their number;
    // the first failed check throws ProductError, a file-system failure FileError.
    // Every state in a window of its own, the compact bar at its size and the rest at the main
    // content's size.
    QCoro::Task<int> captureGallery(QString directory, std::shared_ptr<RecordingSessionDriver> driver);
    // The main window itself, after verifyNativeAppearanceInheritance(), through the toolbar
    // states: checks the toolbar's geometry in each and writes "geometry.json" once all passed.
    QCoro::Task<int> captureToolbarGallery(QString directory, std::shared_ptr<RecordingSessionDriver> driver);
    // Steps the appearance preference through the one found, dark, System, light and System and
    // checks that the main window and the compact panel follow each; prints its pass line. The
    // preference is restored whatever the outcome.
    QCoro::Task<void> verifyNativeAppearanceInheritance();

    // ---- The Library and the hosted account (normal mode only).
    // Makes the hosted account client, when the services can, and installs the session's account
    // hooks and loaders over it. Once, at launch.
    void configureCloud();
    // Gives the client the current API base and mode, chooses the Library and its driver, and
    // starts restoring the account of a newly entered context. Never fails: errors become the
    // session's `errorMessage`.
    void configureConnection();
    // Moves the session onto the driver of the Library the preferences and the account name, or
    // hands the new preferences to the live drivers when the Library stays. Nothing while a
    // capture is busy. Never fails: errors become the session's `errorMessage`.
    void configureDriver();
    HostedAccountClient *cloud() const { return m_cloud.get(); }
    // Leaves the compact recorder and brings the main window to the front, the application active.
    void bringMainWindowForward();
    // The Library the session's driver serves: "Local Library", "Hosted Libraries/<digest>" or
    // "signed-out:" + the API base; none before the first driver, while a new Library is read and
    // after a failed change.
    const std::optional<QString> &driverNamespace() const { return m_driverNamespace; }
    // Whether a Library is being read for the next driver, which the session gets when it arrives.
    bool isReadingLibrary() const { return m_libraryRead.has_value(); }
    // The API base (normalised) the shown account was obtained from.
    const std::optional<QString> &accountAuthority() const { return m_accountAuthority; }
    const std::shared_ptr<PublicEngineDriver> &engineDriver() const { return m_engineDriver; }
    // The hosted Library's driver around the engine driver, in a signed-in hosted Library.
    const std::shared_ptr<HostedRecordingDriver> &hostedDriver() const { return m_hostedDriver; }
    // What the engine drivers of `libraryNamespace` start each capture with: the local recognizer
    // or, in hosted mode, the hosted streaming provider. Throws once the delegate is gone.
    using ProviderFactory = std::function<std::shared_ptr<RecordingTranscriptionProvider>(const ProductPreferences &)>;
    ProviderFactory providerFactory(const QString &libraryNamespace);
    // The local recognizer's clean-up result for a capture of `libraryNamespace`, callable from any
    // thread: applied on the main thread while that Library is still the session's, under a work
    // ticket taken at once.
    using CleanUpHandler = std::function<void(const QString &captureID, const QString &text)>;
    CleanUpHandler localCleanUpHandler(const QString &libraryNamespace);

    // ---- The main window's toolbar "quorvantis.window" and the compact panel.
    static inline const QString sidebarItemID = QStringLiteral("quorvantis.sidebar");
    static inline const QString actionsItemID = QStringLiteral("quorvantis.actions");
    static inline const QString titleItemID = QStringLiteral("quorvantis.title");
    static inline const QString flexibleSpaceItemID = QStringLiteral("quorvantis.flexible-space");
    // The toolbar's items in order: the sidebar button, the title, a flexible space, the actions.
    static QStringList toolbarDefaultItemIdentifiers();
    // The item for `identifier`, named by it; null for an identifier of no item.
    QWidget *makeToolbarItem(const QString &identifier);
    // The title view's label; null without a window, its toolbar or a title view there.
    QLabel *recordingTitle() const;
    // The sidebar button's name and tool tip and the title's inset follow the sidebar.
    void updateSidebarControls(bool visible);
    // The compact panel, built on the first call.
    CompactRecordingPanel &compactPanel();
    // Back to the compact panel when the session is compact and busy (not in the self-check); says
    // whether it did.
    bool restoreCompactRecording();
    RecordingWindowPresenter *windowPresenter() const { return m_windowPresenter.get(); }
    QToolBar *toolbar() const { return m_toolbar; }

    // ---- The application menu and the tray item.
    // Builds the main menu once, before the main window, which shows it as its menu bar: the
    // application, File, Edit, View, Recording, Window and Help menus. Their items are validated
    // again on every change of the session or the updater and whenever a menu opens.
    void setupMenu();
    // The main menu; null before setupMenu().
    QMenuBar *mainMenu() const;
    // The View menu's sidebar item, retitled with the sidebar.
    QAction *sidebarMenuItem() const;
    // Retitles an item of the delegate's (the recording items) and answers whether it is enabled.
    bool validateMenuItem(QAction &item) const;
    // Shows the tray item when `show` and a tray is there to show it (never in the self-check),
    // else removes it. A new item has a menu of its own.
    void updateStatusItem(bool show);
    // The tray item while shown, else null.
    QSystemTrayIcon *statusItem() const { return m_statusItem.get(); }
    // What the tray item shows; kept from its last update once the item is gone.
    const StatusIndicator &statusIndicator() const { return m_statusIndicator; }
    // The About window while one was opened, else null.
    AboutDialog *aboutDialog() const { return m_aboutDialog.get(); }
    // The menus' commands. Each tests again whether it applies, as a key combination reaches it
    // without its menu having opened.
    void performMenuAction(ApplicationMenuAction action);
    // Binds the menu's key combinations (productKeyEquivalents) in `window` too, a window without
    // the menu bar: the compact panel, where the keys start, stop and pause as in the main window.
    void bindMenuKeys(QWidget &window);
    void showAbout();
    void checkForUpdates();
    void openSettings();
    void quit();
    void newRecording();
    void library();
    void toggleSidebar();
    void toggleRecording();
    void pauseResumeRecording();
    void openHelp();
    void showApp();

    // ---- Termination and the desktop's callbacks.
    // The one request to quit: the menus' Quit, SIGTERM and SIGINT, the desktop's logout and a
    // last closed window that may quit all come here. Asks applicationShouldTerminate(): `now`
    // quits, `later` quits once the reply is true (a quit asked for during a capture or other work
    // in flight waits for it to end) and stays when it is false, `cancel` stays. A wait for the
    // keyring's unlock, which only the user can end, is abandoned instead: the application quits
    // at once, leaving the prompt to the user. Quitting runs applicationWillTerminate() and then
    // leaves the event loop with status 0.
    TerminationReply requestTermination();
    // SIGTERM, SIGINT, and a last window closed without a tray: requestTermination() once the
    // session's background work has settled (the launch's Library read, the account's restore and
    // the like, all short), for at most kSignalledTerminationWait, so that a quit right after the
    // launch does not say it waits. A capture, or any other work in flight, is told at once as
    // before. Requests that come while one waits are that one. A sign-in that waits on the
    // browser is cancelled first, and a wait for the keyring's unlock abandoned.
    void requestTerminationOnceSettled();
    static constexpr std::chrono::seconds kSignalledTerminationWait { 5 };
    // The desktop's logout asks to save: requestTermination(), and `cancelLogout` when it answers
    // cancel or the quit waits for work in flight.
    void commitDataRequested(const std::function<void()> &cancelLogout);
    // A quit asked for waits for work in flight to end (ProductUpdaterCoordinator).
    bool isTerminationWaiting() const;
    // At once without a session, for a preview session and without an updater; otherwise the
    // update coordinator's handshake, whose deferred answer goes to `reply`.
    TerminationReply applicationShouldTerminate(std::function<void(bool)> reply);
    // Once, before the process ends (and at the latest when the delegate goes): the recording
    // shortcut shut down, the control server stopped, the opened-URL socket closed, the account
    // client's vault closed (a keyring unlock prompt it waits on left to the user).
    void applicationWillTerminate();
    bool hasTerminated() const { return m_hasTerminated; }
    // An installed update's relaunch: requestTermination(), and once the application terminates,
    // after applicationWillTerminate() (so that the new copy finds no instance to hand over to),
    // the new copy at `copyPath` is started in a session of its own with the arguments of a
    // normal launch. A refused quit starts nothing; the new copy then runs at the next start.
    void relaunchAfterTermination(const QString &copyPath);
    // The main window's close: refused while a capture is busy, which shows the compact panel
    // instead; otherwise the window is hidden, never deleted.
    bool windowShouldClose();
    // Whether the last closed window quits: not while the tray item is wanted and a tray is there
    // to show it, otherwise when the session is idle for termination.
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    // The desktop's last window was closed: asks for termination when the rule above says so.
    void lastWindowClosed();
    // A second launch without URLs: the compact panel again when compact and busy, else the main
    // window, leaving compact mode (nothing in the self-check). The answer is always false.
    bool applicationShouldHandleReopen();
    // The URLs the application was asked to open, in order: the first one `receiveOpenedURL`
    // takes leaves compact mode, brings the main window forward and ends the list.
    void applicationOpenURLs(const QList<QUrl> &urls);
    // The application became active: a compact panel of a busy capture is shown and made active.
    void applicationDidBecomeActive();
    // The account client's entry of opened URLs; answers whether it took the URL. Unset (in the
    // preview, and until an account client is there) every URL is ignored.
    std::function<bool(const QUrl &)> receiveOpenedURL;

    const LaunchOptions &options() const { return m_options; }
    // The main thread's scheduler, which the self-check waits on.
    Scheduler &scheduler() const { return *m_services.scheduler; }
    // The driver the session was made with at launch: the preview's, or the placeholder.
    const std::shared_ptr<RecordingSessionDriver> &launchDriver() const { return m_launchDriver; }
    ProductSession *session() const { return m_session.get(); }
    QMainWindow *window() const { return m_window.get(); }
    LocalControlServer *controlServer() const { return m_controlServer.get(); }
    // The tracker of the applications in front, in normal mode only, once the launch finished on
    // screen.
    RecordingPasteTargetTracker *pasteTargetTracker() const { return m_pasteTargetTracker.get(); }
    // The global recording shortcut, in normal mode only, once the launch finished on screen.
    RecordingShortcutController *recordingShortcut() const { return m_recordingShortcut.get(); }

private:
    void installSessionHooks();
    void preferencesChanged(const ProductPreferences &preferences);
    void configureLocalSetup();
    void buildMainWindow();
    void subscribeWindowToSession();
    void presentMainWindow();
    // Calls finishLaunchOnScreen() on the turn after the main window's first exposure, or at the
    // latest after kMainWindowShownWait.
    void finishLaunchOnceOnScreen();
    // Runs `then` once finishLaunchOnScreen() has run: at once, or then.
    void afterLaunchOnScreen(std::function<void()> then);
    ViewContext viewContext();
    RecordingToolbarTitleView *titleView() const;
    void refreshTitle(const ProductPage &page, const QList<RecordingItem> &recordings);
    void refreshForSnapshot(const SessionSnapshot &snapshot);
    void setActionsWidth(double width);
    void windowDidResize();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void startControlServer();
    void startSelfCheck(std::shared_ptr<RecordingSessionDriver> driver);
    void installApplicationCallbacks();
    void listenForOpenedUrls();
    void activateMainWindow();
    void terminate();
    void validateMenus();
    void leaveCompactAndActivate();
    void showStatusIndicator(const SessionSnapshot &snapshot);
    // Shows the tray item anew, or removes it, whenever the desktop's tray comes, goes or is
    // replaced.
    void followTray();
    void startRelaunch();
    // No capture is busy, but the session is not ready to quit yet: its background work is in
    // flight, or the account is being restored.
    bool isSettlingBackgroundWork() const;
    // No capture runs, and the session waits for the keyring's unlock prompt.
    bool isOnlyWaitingForKeyring() const;
    bool isKeptOpenByTray() const;
    // The Library wiring (library/ApplicationDelegateLibrary.cpp).
    // Reads the Library of `libraryNamespace` off the main thread, with the paste retention of the
    // session's preferences applied (PublicEngineDriver::prepareLibraryInBackground), then installs
    // its drivers, once the session is not busy, unless another Library was chosen meanwhile.
    void readLibrary(const QString &libraryNamespace);
    // Starts reading the local Library as the launch begins, before the window is built, when the
    // session's mode uses it; readLibrary takes that read over when it asks for the same Library
    // with the same preferences.
    void startLocalLibraryReadEarly();
    // A Library as read off the main thread: its file, and in hosted mode what its folder holds
    // for the hosted driver.
    struct PreparedLibrary {
        LibraryArchive archive;
        std::optional<HostedLibraryFiles> hostedFiles;
    };
    // Reads the Library of `libraryNamespace` on the thread of Library preparations, prepared for
    // `preferences`, and in the same step the hosted driver's files when `preferences` are hosted
    // mode's; the first failure of either is the read's.
    QFuture<PreparedLibrary> readLibraryInBackground(const QString &libraryNamespace,
                                                     const ProductPreferences &preferences) const;
    bool isCurrentLibraryRead(const QUuid &read) const;
    // Runs `then` once no Library is being read: at once, or when the one being read (or the one
    // chosen after it) is installed or given up.
    void afterLibraryRead(std::function<void()> then);
    // No Library is being read any more: what waited for it runs.
    void endLibraryRead();
    // Moves the session onto the drivers of the Library read, or onto its placeholder with the
    // read's error as its message.
    void installDriver(const QString &libraryNamespace, PreparedLibrary library, std::exception_ptr failure);
    // The engine driver over `library`, and over it the hosted driver when `library` was read for
    // hosted mode.
    std::shared_ptr<RecordingSessionDriver> makeDriver(const QString &libraryNamespace,
                                                       const ProductPreferences &preferences, PreparedLibrary library);
    std::shared_ptr<RecordingTranscriptionProvider> makeLocalProvider(const QString &libraryNamespace,
                                                                      const ProductPreferences &preferences);
    std::shared_ptr<RecordingTranscriptionProvider> makeHostedProvider(const ProductPreferences &preferences);
    void resetLocalAccount();
    // The account wiring (account/ApplicationDelegateAccount.cpp).

    const QStringList m_arguments;
    const LaunchOptions m_options;
    const ShellServices &m_services;
    bool m_hasLaunched = false;
    bool m_hasFinishedLaunchOnScreen = false;
    bool m_isWaitingForMainWindowOnScreen = false;
    std::vector<std::function<void()>> m_afterLaunchOnScreen;
    bool m_hasTerminated = false;
    // A quit by signal or by the last window waits for the session's background work
    // (requestTerminationOnceSettled()),
    // looking again this often.
    static constexpr std::chrono::milliseconds kSignalledTerminationRecheck { 20 };
    bool m_isSignalledTerminationWaiting = false;
    // The new copy to start once the application terminates; empty when there is none.
    QString m_relaunchPath;

    std::unique_ptr<RecordingPasteTargetTracker> m_pasteTargetTracker;
    // The one hosted account client, kept for the life of the process; the session's hooks hold it.
    std::shared_ptr<HostedAccountClient> m_cloud;
    std::shared_ptr<RecordingSessionDriver> m_launchDriver;
    // The preview's folder of speech models, which outlives the installer that fills it.
    std::unique_ptr<QTemporaryDir> m_previewModels;
    // The session's model installer, which the settings show and cancel.
    std::shared_ptr<LocalModelInstaller> m_modelInstaller;
    // Made at launch and kept to the end of the process; the window, which shows it, goes first.
    std::unique_ptr<ProductSession> m_session;
    // The package the recording shortcut is registered in, whose combination the settings record;
    // none in the developer modes.
    std::shared_ptr<GlobalShortcuts> m_globalShortcuts;
    std::unique_ptr<RecordingShortcutController> m_recordingShortcut;
    // Asks the user about a found update; outlives the coordinator's updater.
    std::unique_ptr<UpdateAvailableDialog> m_updateDialog;
    // The update coordinator and quit handshake, in the session's `updater`.
    std::unique_ptr<ProductUpdaterCoordinator> m_updater;
    // The main menu from setupMenu() until the main window takes it.
    std::unique_ptr<QMenuBar> m_unplacedMainMenu;
    QPointer<QMenuBar> m_mainMenu;
    QPointer<QAction> m_sidebarMenuItem;
    std::unique_ptr<AboutDialog> m_aboutDialog;
    // The tray item's menu outlives the item that shows it.
    std::unique_ptr<QMenu> m_statusMenu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    StatusIndicator m_statusIndicator;
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<CompactRecordingPanel> m_compact;
    std::unique_ptr<RecordingWindowPresenter> m_windowPresenter;
    QToolBar *m_toolbar = nullptr;
    QToolButton *m_sidebarButton = nullptr;
    std::unique_ptr<LocalControlServer> m_controlServer;
    // Where a second launch hands over its URLs or its reopen; normal mode only.
    std::unique_ptr<OpenedUrlListener> m_openedUrls;
    std::optional<SharedTask<void>> m_selfCheck;
    std::optional<QString> m_driverNamespace;
    // The Library being read for the next driver; a read whose identity is no longer here is
    // dropped when it ends.
    struct LibraryRead {
        QString libraryNamespace;
        QUuid read;
    };
    std::optional<LibraryRead> m_libraryRead;
    // A read started as the launch began (startLocalLibraryReadEarly), until readLibrary takes it.
    struct EarlyLibraryRead {
        QString libraryNamespace;
        ProductPreferences preferences;
        QFuture<PreparedLibrary> reading;
    };
    std::optional<EarlyLibraryRead> m_earlyLibraryRead;
    std::vector<std::function<void()>> m_afterLibraryRead;
    std::optional<QString> m_accountAuthority;
    std::shared_ptr<PublicEngineDriver> m_engineDriver;
    std::shared_ptr<HostedRecordingDriver> m_hostedDriver;
};
