// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/account/AuthenticationHandoffStatus.h>
#include <QuorvantisProduct/account/HostedAccountRestoration.h>
#include <QuorvantisProduct/account/NativeSignOutResult.h>
#include <QuorvantisProduct/account/ProductAccountUsageController.h>
#include <QuorvantisProduct/hosted/HostedProviderCatalogStore.h>
#include <QuorvantisProduct/model/LibraryMutationStatus.h>
#include <QuorvantisProduct/model/LibraryRefreshStatus.h>
#include <QuorvantisProduct/model/PasteReceipt.h>
#include <QuorvantisProduct/model/PreferencesStore.h>
#include <QuorvantisProduct/model/LocalModelInstalling.h>
#include <QuorvantisProduct/model/ProductAccount.h>
#include <QuorvantisProduct/model/ProductPage.h>
#include <QuorvantisProduct/model/ProductPreferences.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisProduct/model/RecordingSessionDriver.h>
#include <QuorvantisProduct/model/SessionSnapshot.h>
#include <QuorvantisProduct/model/SettingsPage.h>
#include <QuorvantisProduct/model/TranscriptionMode.h>
#include <QuorvantisProduct/model/TranscriptionRetryStatus.h>
#include <QuorvantisProduct/playback/ProductAudioPlayer.h>
#include <QuorvantisProduct/setup/AccessibilitySetup.h>
#include <QuorvantisProduct/setup/LaunchAtLoginSetup.h>
#include <QuorvantisProduct/setup/RecordingShortcutSetup.h>

#include "HeldOperationTask.h"
#include "LocalAudioPresence.h"
#include "SessionTask.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Scheduler.h>

#include <QuorvantisPlatform/Clipboard.h>
#include <QuorvantisPlatform/CompletionSound.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ProductUpdaterCoordinator;

// The one main-thread object through which every user-visible operation runs. It publishes the
// state the windows draw, is the only caller of the current RecordingSessionDriver and takes in
// that driver's events.
//
// Published state: every field below with a getter is announced on `changed()` before the new
// value is stored, also when it equals the old one; `snapshot`, `recordings`, `page` and
// `isSidebarVisible` also have a signal of their own that carries the new value. A receiver that
// reads the getters does so on a later turn (a queued connection, or a repaint it asks for).
class ProductSession : public QObject {
    Q_OBJECT

public:
    // Makes the player for a local audio file, never waiting on its disk on the main thread;
    // throws a UserFacingError when it cannot.
    using AudioPlayerFactory = std::function<QCoro::Task<std::shared_ptr<ProductAudioPlayer>>(QUrl file)>;
    // Starts a repeating timer that runs `tick` on the main thread; dropping the handle stops it.
    using PlaybackTimerFactory = std::function<ScheduledTimer(std::function<void()> tick)>;
    // Waits for a Library operation's deadline; throws CancellationError when cancelled first.
    using DeadlineWait = std::function<QCoro::Task<void>(std::chrono::nanoseconds, CancellationToken)>;

    // What the session is made with. Optional objects left empty get the defaults.
    struct Configuration {
        std::shared_ptr<RecordingSessionDriver> driver;
        std::shared_ptr<const PreferencesStore> store {};
        bool isPreview = false;
        std::shared_ptr<AccessibilitySetup> accessibilitySetup {};
        std::shared_ptr<LaunchAtLoginSetup> launchAtLoginSetup {};
        std::shared_ptr<RecordingShortcutSetup> shortcutSetup {};
        // Runs the session's timers and waits: the main thread's SystemScheduler in the application.
        Scheduler *scheduler = nullptr;
        // Plays the completion sound; none plays nothing.
        std::shared_ptr<CompletionSound> completionSound {};
        // The speech-model installer over the state folder's "Models", made by the application
        // shell, which links local transcription.
        std::shared_ptr<LocalModelInstalling> modelInstaller {};
        // Where copy() puts text: the desktop clipboard in the application.
        std::shared_ptr<Clipboard> clipboard {};
    };

    // Loads a hosted account: the sign-in hooks and the account restore loaders.
    using AccountLoader = std::function<QCoro::Task<ProductAccount>()>;
    using AccountCompletion = std::function<void(const ProductAccount &)>;
    using SignOutHook = std::function<QCoro::Task<NativeSignOutResult>()>;
    // Asks where to export a recording's transcript; none when the user declines.
    using ExportDestinationChooser = std::function<std::optional<QString>(const RecordingItem &recording)>;

    explicit ProductSession(Configuration configuration, QObject *parent = nullptr);
    ~ProductSession() override;

    // ---- Hooks, set by the application shell; an absent one is skipped.
    std::function<void()> onRecordingAccountRequired;
    AccountLoader signIn;
    AccountLoader signInInBrowser;
    std::function<void(AuthenticationHandoffStatus::CancellationOrigin)> onCancelSignIn;
    std::function<AuthenticationHandoffStatus()> authenticationHandoff;
    SignOutHook signOut;
    std::function<QCoro::Task<void>()> manageAccount;
    std::function<void(bool)> onCompactChanged;
    std::function<void(const ProductPreferences &)> onPreferencesChanged;
    // Describes the local engine set-up for these preferences; throws a UserFacingError.
    std::function<QString(const ProductPreferences &)> localSetupDescription;

    // ---- Stored settings of the Library operations and playback, replaceable by tests.
    std::chrono::nanoseconds libraryRefreshTimeout = std::chrono::seconds(120);
    DeadlineWait waitForLibraryRefreshDeadline;
    std::chrono::nanoseconds libraryMutationTimeout = std::chrono::seconds(120);
    DeadlineWait waitForLibraryMutationDeadline;
    // How long a start waits for a preferences change still being saved before it is refused.
    std::chrono::nanoseconds preferencesSaveWaitLimit = std::chrono::seconds(5);
    AudioPlayerFactory makeAudioPlayer;
    PlaybackTimerFactory makePlaybackTimer;
    // By default a modal save dialog for plain text that proposes proposedExportFileName().
    ExportDestinationChooser chooseExportDestination;
    // The update coordinator, set by the shell; the session itself never calls it.
    ProductUpdaterCoordinator *updater = nullptr;

    // ---- Constants.
    const std::shared_ptr<ProductWorkTracker> &backgroundWork() const { return m_backgroundWork; }
    ProductAccountUsageController &accountUsage() { return *m_accountUsage; }
    HostedProviderCatalogStore &hostedProviders() { return *m_hostedProviders; }
    const std::shared_ptr<LocalModelInstalling> &modelInstaller() const { return m_modelInstaller; }
    bool isPreview() const { return m_isPreview; }
    const std::shared_ptr<AccessibilitySetup> &accessibilitySetup() const { return m_accessibilitySetup; }
    const std::shared_ptr<LaunchAtLoginSetup> &launchAtLoginSetup() const { return m_launchAtLoginSetup; }
    const std::shared_ptr<RecordingShortcutSetup> &shortcutSetup() const { return m_shortcutSetup; }

    // ---- Published state.
    bool isPreparingToTerminate() const { return m_isPreparingToTerminate; }
    const SessionSnapshot &snapshot() const { return m_snapshot; }
    const QList<RecordingItem> &recordings() const { return m_recordings; }
    const QList<PasteReceipt> &pasteReceipts() const { return m_pasteReceipts; }
    const ProductAccount &account() const { return m_account; }
    const ProductPreferences &preferences() const { return m_preferences; }
    const ProductPage &page() const { return m_page; }
    bool showsTranscriptTimestamps() const { return m_showsTranscriptTimestamps; }
    SettingsPage settingsPage() const { return m_settingsPage; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &notice() const { return m_notice; }
    // Why a quit waits, while that is the news (it is `errorMessage` meanwhile).
    std::optional<QString> terminationWait() const
    {
        return m_terminationWait == m_errorMessage ? m_terminationWait : std::nullopt;
    }
    bool profilePresented() const { return m_profilePresented; }
    bool isSidebarVisible() const { return m_isSidebarVisible; }
    bool isCompact() const { return m_isCompact; }
    const HostedAccountRestoration &hostedAccountRestoration() const { return m_hostedAccountRestoration; }
    bool isAccountTransitioning() const { return m_isAccountTransitioning; }
    bool isSigningIn() const { return m_isSigningIn; }
    // The sign-in's keyring waits for the user to unlock it; the window goes on meanwhile.
    bool isWaitingForKeyring() const { return m_isWaitingForKeyring; }
    const LibraryRefreshStatus &libraryRefresh() const { return m_libraryRefresh; }
    const LibraryMutationStatus &libraryMutation() const { return m_libraryMutation; }
    const TranscriptionRetryStatus &transcriptionRetry() const { return m_transcriptionRetry; }
    const std::optional<QString> &playbackLoadingID() const { return m_playbackLoadingID; }
    const std::optional<QUrl> &playbackAudioURL() const { return m_playbackAudioURL; }
    const std::optional<QString> &playbackID() const { return m_playbackID; }
    double playbackTime() const { return m_playbackTime; }
    double playbackDuration() const { return m_playbackDuration; }
    float playbackRate() const { return m_playbackRate; }

    // Generation of the Library actions: moves on whenever their results and events must no
    // longer count.
    quint64 libraryActionGeneration() const { return m_libraryActionGeneration; }
    // Generation of recording control; callers tag a later request with it.
    quint64 recordingControlGeneration() const { return m_recordingControlGeneration; }

    // The fields the views, the shell and the control interface assign directly.
    void setPage(ProductPage page);
    void setShowsTranscriptTimestamps(bool shows);
    void setSettingsPage(SettingsPage page);
    void setErrorMessage(std::optional<QString> message);
    void setNotice(std::optional<QString> notice);

    // A quit waits for work in flight: `reason` becomes `errorMessage` and stays the news for as
    // long as the quit waits, unless another message replaces it or the user dismisses it.
    void showTerminationWait(const QString &reason);
    // The quit no longer waits: its reason leaves `errorMessage` unless another message took its
    // place.
    void endTerminationWait();
    void setProfilePresented(bool presented);
    void setIsSidebarVisible(bool visible);
    // The recorder state and the Library list as published, written over the driver's reports by
    // the preview's fixture states only.
    void setSnapshot(SessionSnapshot snapshot);
    void setRecordings(QList<RecordingItem> recordings);
    // A change of value moves the Library-action generation on, which retires the events and
    // results of every Library operation begun before it, and ends the running ones as cancelled.
    void setIsAccountTransitioning(bool transitioning);

    // ---- Derived values.
    // The recording of the open transcript page, if it is in the Library.
    std::optional<RecordingItem> selectedRecording() const;
    bool hasUnresolvedCapture() const;
    // Passes the current API base, signed-in account and mode to the hosted provider catalog and
    // refreshes it unless it is current; the refresh is not awaited.
    void updateHostedProviderContext();

    // ---- Playback of one recording's audio at a time.
    // Starts, pauses, resumes, or cancels the load of, `recording`; a finite `startAt` (seconds)
    // moves there first. Failures become `errorMessage`.
    void togglePlayback(const RecordingItem &recording, std::optional<double> startAt = std::nullopt);
    void seekPlayback(const RecordingItem &recording, double time);
    bool canSeekPlayback(const RecordingItem &recording) const;
    // Applies at once and to every later player; the value is used as it is.
    void changePlaybackRate(float rate);
    bool isPlaying() const;
    // The driver can play it, or its audio is a local file that the last look found (a look on
    // another thread, started by the question; `changed` tells when its answer differs).
    bool canRequestPlayback(const RecordingItem &recording) const;
    // Ends all playback; the duration and rate stay.
    void stopPlayback();

    // ---- Library refresh: at most one runs; a request while it runs joins it. It ends by itself
    // after `libraryRefreshTimeout`, and once its context has gone it changes nothing.
    // Starts a refresh unless quitting, an account transition or a held retry excludes it.
    void refresh();
    // The refresh that now runs, new or joined; throws LibraryRefreshRequestError.
    LibraryRefreshStatus requestLibraryRefresh();
    // Starts a refresh unless one runs, and returns the running status. Work of an operation that
    // asks for it passes its own scope, which the refresh's driver call then carries as well.
    LibraryRefreshStatus scheduleLibraryRefresh(const OperationScope &within = {});
    // Ends the running refresh as cancelled.
    void invalidateLibraryRefresh();

    // ---- Library mutations. The tracked form, for the control interface, publishes
    // `libraryMutation` and ends by itself after `libraryMutationTimeout`; the forms for the views
    // report a failure on `errorMessage` only.
    // Starts a rename (with `title`) or a delete of the recording `id`; throws
    // LibraryMutationRequestError.
    LibraryMutationStatus requestLibraryMutation(LibraryMutationStatus::Kind kind, const QString &id,
        const std::optional<QString> &title);
    // A title that is only white space does nothing.
    void rename(const RecordingItem &recording, const QString &title);
    void deleteRecording(const RecordingItem &recording);
    void deleteReceipt(const PasteReceipt &receipt);
    void clearHistory();
    // Ends the running tracked mutation as cancelled.
    void invalidateLibraryMutation();

    // ---- Transcription retry of a saved recording's audio; one at a time, without a deadline.
    // A failed or interrupted recording may be recovered.
    bool canRetryTranscription(const RecordingItem &recording) const;
    // A complete recording, or one with text and no state, may be transcribed anew.
    bool canRetranscribe(const RecordingItem &recording) const;
    // Starts a retry; throws TranscriptionRetryError.
    TranscriptionRetryStatus requestTranscriptionRetry(const QString &id, TranscriptionRetryIntent intent);
    // The views' forms: a refusal becomes `errorMessage`.
    void retryTranscription(const RecordingItem &recording);
    void retranscribe(const RecordingItem &recording);
    // Asks the running retry `operationId` to stop; throws TranscriptionRetryError `staleOperation`
    // when that retry is not the running one.
    void cancelTranscriptionRetry(const QUuid &operationId);
    // A retry's task is held: it counts as running until its driver call has returned.
    bool isRetryingTranscription() const { return m_transcriptionRetryTask.has_value(); }
    // Ends the running retry as cancelled.
    void invalidateTranscriptionRetry();

    // ---- Driver replacement and quitting.
    // A driver operation run in the background: on the main thread, from a later turn of the loop.
    using Operation = std::function<QCoro::Task<void>()>;
    using DriverFactory = std::function<std::shared_ptr<RecordingSessionDriver>()>;
    // Runs `operation` on a later turn of the loop, never during the call and not at all once the
    // session is gone, holding a work ticket until it ends; an error it throws becomes
    // `errorMessage`. While preparing to quit it is refused with the busy sentence instead. The
    // handle settles once the operation (and the handling of its error) has ended; a refused or
    // dropped operation settles it with CancellationError.
    SharedTask<void> perform(Operation operation);
    // Moves the session onto the driver `makeDriver` builds for a new Library, retiring the
    // current one until it has prepared for termination. Refused (ProductError, nothing changed)
    // while recording, retrying, preparing to quit, or while the current context holds unsaved
    // work. When `makeDriver` throws, its error is passed on and the session stays on the
    // placeholder driver with an empty Library.
    void replaceDriver(const DriverFactory &makeDriver);
    void replaceDriver(std::shared_ptr<RecordingSessionDriver> driver);
    // Nothing is in flight: no capture, retry, account work, background work or model install,
    // and every driver, current and retired, is ready to be dropped.
    bool isIdleForApplicationTermination() const;
    // A quit does not wait for what may never answer. A sign-in that waits on the browser is
    // cancelled as the user's Cancel would (an answer already being exchanged for the account is
    // waited for), and a capture whose checks wait on storage gets the driver's short limit.
    void releaseWaitsForTermination();
    // Sets `isPreparingToTerminate` when idle and not already preparing; answers whether it did.
    bool beginApplicationTermination();
    // Prepares every driver for the process to end. Throws ProductUpdateError `busy` unless
    // termination has begun and the session is idle (nothing changes), `cleanup` when a driver
    // fails to prepare (termination is then called off).
    QCoro::Task<void> prepareForApplicationTermination();
    void cancelApplicationTermination();

    // ---- Recording control. The background part of each runs through perform().
    // Begins a capture with the current preferences; the recorder shows `starting` at once. A start
    // refused before any work begins answers the sentence it also shows as `errorMessage`; none
    // when the capture began, or was already under way. A preferences change still being saved
    // is published first and the capture records with it (or, when the save fails, with the
    // preferences published before it); one not saved within `preferencesSaveWaitLimit` refuses
    // the start.
    std::optional<QString> start();
    // Pauses a running capture, or resumes a paused one.
    void pauseResume();
    // Stops a running or paused capture; transcription and delivery follow as driver events.
    void stop();
    // Abandons the current capture. A generation read earlier from recordingControlGeneration()
    // makes the call count only while no later recording decision was taken.
    void discard(std::optional<quint64> generation = std::nullopt);
    // Waits, at most `limit`, until the background part of the latest start() or discard() has
    // ended: the driver has begun the capture or refused it, or has discarded it. Never throws.
    QCoro::Task<void> recordingControlSettled(std::chrono::milliseconds limit) const;
    // Saves again (`discard` false) or discards a capture the driver could not save.
    void resolveCaptureRecovery(bool discard, quint64 generation);
    // A signed-in account, bound to the current API base, may record in the current mode.
    bool hasRecordingAccount() const;
    // Shows or hides the compact recorder; `onCompactChanged` is told every time.
    void setCompact(bool compact);
    void openSettings(SettingsPage pane);
    void toggleSidebar();

    // ---- Preferences.
    // Publishes `preferences` as they are, without checks, saving or the hook. A change of API
    // base or mode cuts off every operation of the old hosted context.
    void setPreferences(ProductPreferences preferences);
    // Checks a whole new document, saves it on the background-writes queue and publishes it once
    // saved, then tells `onPreferencesChanged`: the main thread never waits on the state folder.
    // Only while nothing is in flight; ends with ProductError (or the API base's or the store's
    // error) and changes nothing but what the store may have written before failing. Changes are
    // saved and published one after another in the order they were asked, each built on the
    // document requested before it: when that one fails, only this change's own members are
    // saved, on the document published.
    QCoro::Task<void> applyPreferences(ProductPreferences preferences);
    // The document the last change asked for, published or still being saved: what a further
    // change builds on, so that it keeps the one before it.
    ProductPreferences requestedPreferences() const { return m_requestedPreferences.value_or(m_preferences); }
    // applyPreferences() of the requested document as `change` leaves it; a failure becomes
    // `errorMessage`.
    void updatePreferences(const std::function<void(ProductPreferences &)> &change);
    // Saves the current document as it stands and tells `onPreferencesChanged`; a failure
    // becomes `errorMessage`.
    void savePreferences();

    // ---- Account. Each operation that returns a task may be refused (none).
    // Publishes `account`; the API base it is bound to is the current one when it is signed in. A
    // change of identifier or signed-in state cuts off every operation of the old account.
    void setAccount(ProductAccount account);
    // Signs in with the `signIn` hook (in the application), cancelling any other account operation.
    std::optional<SessionTask<void>> authenticate();
    // Moves a running in-application sign-in to the default browser (`signInInBrowser`).
    std::optional<SessionTask<void>> openSignInBrowser();
    bool canOpenSignInBrowser() const;
    void cancelSignIn();
    // Restores the hosted account with `load` once per API base and mode.
    std::optional<SessionTask<void>> restoreHostedAccountOnContextEntry(bool includingLocal, AccountLoader load,
                                                                      AccountCompletion onRestored);
    // Restores the hosted account with `load` now, unless signed in, busy or already restoring; in
    // local mode only when `includingLocal`. `onRestored` is told the restored account.
    std::optional<SessionTask<void>> restoreHostedAccount(bool includingLocal, AccountLoader load,
                                                         AccountCompletion onRestored);
    // Repeats the last restoration after it failed for want of a connection.
    std::optional<SessionTask<void>> retryHostedAccount();
    // The saved hosted sign-in can no longer give access (revoked, its renewal lost or refused):
    // a hosted account signed in now becomes its offline profile, which cannot record, and the
    // restoration asks for a new sign-in with `message` (the notice area's sign-in notice). Nothing
    // otherwise changes: the Library stays, and a new sign-in brings the account back.
    void loseHostedSignIn(const QString &message);
    // The sentence of a lost hosted sign-in while it asks for a new one in hosted mode.
    std::optional<QString> hostedSignInRequired() const;
    // Set by the shell while the sign-in's keyring waits for the user to unlock it.
    void setWaitingForKeyring(bool waiting);
    // Signs out through the `signOut` hook, then falls back to the local account and local mode.
    // Throws ProductError (or NativeSignOutError without the hook) when it cannot start; the task
    // fails with NativeSignOutError.
    SessionTask<NativeSignOutResult> requestSignOut();
    // requestSignOut() without its task; a refusal becomes `errorMessage`.
    void disconnect();
    // Opens the account's management page through the `manageAccount` hook.
    void openAccount();
    bool needsAccountOnboarding() const;
    QString accountDisplayName() const;
    QString accountDisplayDetail() const;

    // ---- Copy, export and speech-model installation.
    // Puts `text` on the clipboard as its only contents. The clipboard's earlier contents are read
    // first, while the event loop runs on; the notice, or the error, comes once the text is there.
    void copy(const QString &text);
    // Writes `recording`'s transcript as UTF-8 plain text where the user chooses.
    void exportRecording(const RecordingItem &recording);
    // Installs a catalog model and, once installed while nothing records, makes it the selected one.
    void installLocalModel(const LocalModelDownload &model);

Q_SIGNALS:
    void changed();
    void snapshotChanged(const SessionSnapshot &snapshot);
    void recordingsChanged(const QList<RecordingItem> &recordings);
    void pageChanged(const ProductPage &page);
    void isSidebarVisibleChanged(bool visible);

private:
    struct PlaybackLoad;
    // A hosted account restore that the user may try again.
    struct HostedAccountRetry {
        bool includeLocal = false;
        AccountLoader load;
        AccountCompletion completion;
    };

    // Announces and stores one published value.
    template<typename T, typename U>
    void publish(T &field, U &&value)
    {
        Q_EMIT changed();
        field = std::forward<U>(value);
    }

    ProductPreferences readPreferences();

    // The text an API base is compared by: its normalised absolute string, or the raw text when
    // it does not parse.
    static QString apiBaseText(const QString &apiBase);
    // Throws unless the current context can be left without stranding a retry, an unresolved
    // capture or an unsaved transcript.
    void requireSavedContext() const;
    // requireSavedContext() for an operation that shows its refusal as `errorMessage`.
    bool showsUnsavedContext();
    void retireDriver(std::shared_ptr<RecordingSessionDriver> driver);
    static QCoro::Task<void> runCopy(QPointer<ProductSession> session, std::shared_ptr<Clipboard> clipboard,
                                     QString text);
    static QCoro::Task<void> runRetirement(QPointer<ProductSession> session, Scheduler &scheduler, QUuid key,
                                           std::shared_ptr<RecordingSessionDriver> driver);
    // Whether a recording decision taken against `driver` at `generation` still stands.
    bool isCurrentControl(const std::shared_ptr<RecordingSessionDriver> &driver, quint64 generation) const;
    void setPhase(RecordingPhase phase);
    void invalidateAccountOperation(AuthenticationHandoffStatus::CancellationOrigin cancellationOrigin);
    void tellPreferencesChanged();

    struct AccountRun;
    AccountRun beginAccountRun(const CancellationSource &cancellation);
    std::optional<SessionTask<void>> authenticate(AccountLoader signIn, bool externalBrowser);
    static QCoro::Task<void> runSignIn(AccountRun run, AccountLoader signIn);
    static QCoro::Task<void> runRestoration(AccountRun run, AccountLoader load, AccountCompletion onRestored);
    void receiveRestorationFailure(const std::exception_ptr &failure);
    static QCoro::Task<NativeSignOutResult> runSignOut(AccountRun run, SignOutHook hook);
    // Ends with NativeSignOutError `localModeSaveFailed` when local mode could only be published.
    QCoro::Task<void> finishSignOut();

    void bindDriverEvents();
    bool accepts(const DriverEvent &event) const;
    void receive(const DriverEvent &event);
    void receiveSnapshot(const SessionSnapshot &snapshot);
    void receiveSaved(const RecordingItem &recording);
    void setIsCompact(bool compact);

    void playLoadedPlayer();
    void startPlaybackLoad(const RecordingItem &recording, std::optional<double> startAt);
    static QCoro::Task<void> loadPlayback(PlaybackLoad load);
    void startPlaybackTimer(const std::shared_ptr<ProductAudioPlayer> &player);
    void stopPlaybackTimer();
    void playbackTick(const std::weak_ptr<ProductAudioPlayer> &player, quint64 tickGeneration);
    void publishPlaybackPosition(const ProductAudioPlayer &player, bool notifyStateChange);

    // What every Library operation shares (ProductSessionLibraryRun.h).
    struct LibraryRun;
    using LibrarySteps = std::function<QCoro::Task<void>(LibraryRun run)>;
    SessionTask<void> startLibraryTask(OperationScope scope, LibrarySteps steps);
    CancellationSource startDeadline(std::chrono::nanoseconds timeout, const DeadlineWait &wait,
        std::function<void(ProductSession &session)> expire);
    bool isLibraryContextCurrent(quint64 generation, const std::shared_ptr<RecordingSessionDriver> &driver) const;
    bool isBusyForLibraryWork() const;
    bool lacksHostedAccount() const;
    // The hosted account shows as its offline profile because its sign-in was lost: nothing that
    // needs the service can work until a new sign-in.
    bool hasLostHostedSignIn() const;
    bool hasPlaceholderDriver() const;

    bool isCurrentLibraryRefresh(const QUuid &operationId, quint64 generation,
        const std::shared_ptr<RecordingSessionDriver> &driver) const;
    static QCoro::Task<void> runLibraryRefresh(LibraryRun run);
    void finishLibraryRefresh(LibraryRefreshStatus::State state, std::optional<LibraryRefreshDiagnostic> diagnostic,
        std::optional<QString> message);

    struct LibraryOperation;
    void performLibraryOperation(LibraryOperation operation);
    void performRename(const QString &id, const QString &title, std::optional<OperationScope::Context> mutation);
    void performDelete(const QString &id, std::optional<OperationScope::Context> mutation);
    static QCoro::Task<void> runLibraryOperation(LibraryRun run, LibraryOperation operation);
    static QCoro::Task<void> libraryOperationSteps(const LibraryRun &run, const LibraryOperation &operation);
    bool isCurrentLibraryMutation(const OperationScope::Context &mutation,
        const std::shared_ptr<RecordingSessionDriver> &driver) const;
    void settleLibraryMutationTask(const QUuid &operationId);
    void endLibraryMutation(LibraryMutationStatus::State state, std::optional<QString> errorCode,
        std::optional<QString> message);
    void removeDeletedRecording(const QString &id);

    static QCoro::Task<void> runTranscriptionRetry(LibraryRun run, QString id, TranscriptionRetryIntent intent,
        ProductPreferences preferences);

    Scheduler &m_scheduler;
    std::shared_ptr<CompletionSound> m_completionSound;
    std::shared_ptr<Clipboard> m_clipboard;

    // Fields in the design's order.
    std::shared_ptr<ProductWorkTracker> m_backgroundWork;
    // Asked from const getters: a question only starts a look.
    mutable LocalAudioPresence m_localAudio{[this] { Q_EMIT changed(); }};
    std::unique_ptr<ProductAccountUsageController> m_accountUsage;
    bool m_isPreparingToTerminate = false;
    QHash<QUuid, std::shared_ptr<RecordingSessionDriver>> m_retiredDrivers;
    SessionSnapshot m_snapshot;
    QList<RecordingItem> m_recordings;
    QList<PasteReceipt> m_pasteReceipts;
    ProductAccount m_account;
    std::optional<QString> m_accountAuthority;
    ProductPreferences m_preferences;
    // Set while a change is being saved; the number of changes asked.
    std::optional<ProductPreferences> m_requestedPreferences;
    quint64 m_preferencesChangesAsked = 0;
    // Ends once the latest change has been published or has failed.
    SharedTask<void> m_preferencesSettled;
    // The recording-control generation of a start that waits for m_preferencesSettled.
    std::optional<quint64> m_startAfterPreferences;
    ProductPage m_page = ProductPage::recorder;
    bool m_showsTranscriptTimestamps = false;
    SettingsPage m_settingsPage = SettingsPage::general;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_notice;
    // Why a quit waits, shown as `errorMessage`.
    std::optional<QString> m_terminationWait;
    bool m_profilePresented = false;
    bool m_isSidebarVisible = true;
    bool m_isCompact = false;
    HostedAccountRestoration m_hostedAccountRestoration = HostedAccountRestoration::idle;
    bool m_isAccountTransitioning = false;
    bool m_isSigningIn = false;
    bool m_isWaitingForKeyring = false;
    bool m_isUsingExternalSignIn = false;
    std::optional<CancellationSource> m_signInTask;
    std::optional<CancellationSource> m_signOutTask;
    quint64 m_libraryActionGeneration = 0;
    LibraryRefreshStatus m_libraryRefresh;
    std::optional<SessionTask<void>> m_libraryRefreshTask;
    std::optional<CancellationSource> m_libraryRefreshDeadline;
    LibraryMutationStatus m_libraryMutation;
    std::optional<HeldOperationTask> m_libraryMutationTask;
    std::optional<CancellationSource> m_libraryMutationDeadline;
    TranscriptionRetryStatus m_transcriptionRetry;
    std::optional<HeldOperationTask> m_transcriptionRetryTask;
    QUuid m_driverEventBinding;
    quint64 m_accountOperationGeneration = 0;
    std::optional<std::pair<QString, TranscriptionMode>> m_lastAccountRestoreContext;
    std::optional<HostedAccountRetry> m_hostedAccountRetry;
    quint64 m_recordingControlGeneration = 0;
    // The background part of the latest start() or discard().
    SharedTask<void> m_recordingControlTask;
    std::optional<QString> m_playbackLoadingID;
    std::optional<QUrl> m_playbackAudioURL;
    std::optional<CancellationSource> m_playbackTask;
    quint64 m_playbackGeneration = 0;
    std::optional<QString> m_playbackID;
    double m_playbackTime = 0;
    double m_playbackDuration = 0;
    float m_playbackRate = 1.0F;
    std::shared_ptr<LocalModelInstalling> m_modelInstaller;
    std::unique_ptr<HostedProviderCatalogStore> m_hostedProviders;
    std::shared_ptr<RecordingSessionDriver> m_driver;
    std::shared_ptr<const PreferencesStore> m_store;
    std::shared_ptr<ProductAudioPlayer> m_player;
    ScheduledTimer m_playbackTimer;
    quint64 m_playbackTickGeneration = 0;
    bool m_isPreview = false;
    std::shared_ptr<AccessibilitySetup> m_accessibilitySetup;
    std::shared_ptr<LaunchAtLoginSetup> m_launchAtLoginSetup;
    std::shared_ptr<RecordingShortcutSetup> m_shortcutSetup;
};

// The file name an export proposes: the title with each "/" made "-", then ".txt".
QString proposedExportFileName(const RecordingItem &recording);
// Asks in a modal save dialog limited to plain text; none when the user cancels.
std::optional<QString> chooseExportDestinationInDialog(const RecordingItem &recording);
