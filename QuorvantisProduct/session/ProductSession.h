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

#include "TaskHandle.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Scheduler.h>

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

class LocalModelInstaller;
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
    // Makes the player for a local audio file; throws a UserFacingError when it cannot.
    using AudioPlayerFactory = std::function<std::shared_ptr<ProductAudioPlayer>(const QUrl &file)>;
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
        std::shared_ptr<LocalModelInstaller> modelInstaller {};
    };

    explicit ProductSession(Configuration configuration, QObject *parent = nullptr);
    ~ProductSession() override;

    // ---- Hooks, set by the application shell; an absent one is skipped.
    std::function<void()> onRecordingAccountRequired;
    std::function<QCoro::Task<ProductAccount>()> signIn;
    std::function<QCoro::Task<ProductAccount>()> signInInBrowser;
    std::function<void(AuthenticationHandoffStatus::CancellationOrigin)> onCancelSignIn;
    std::function<AuthenticationHandoffStatus()> authenticationHandoff;
    std::function<QCoro::Task<NativeSignOutResult>()> signOut;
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
    AudioPlayerFactory makeAudioPlayer;
    PlaybackTimerFactory makePlaybackTimer;
    // The update coordinator, set by the shell; the session itself never calls it.
    ProductUpdaterCoordinator *updater = nullptr;

    // ---- Constants.
    const std::shared_ptr<ProductWorkTracker> &backgroundWork() const { return m_backgroundWork; }
    ProductAccountUsageController &accountUsage() { return *m_accountUsage; }
    HostedProviderCatalogStore &hostedProviders() { return *m_hostedProviders; }
    const std::shared_ptr<LocalModelInstaller> &modelInstaller() const { return m_modelInstaller; }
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
    bool profilePresented() const { return m_profilePresented; }
    bool isSidebarVisible() const { return m_isSidebarVisible; }
    bool isCompact() const { return m_isCompact; }
    const HostedAccountRestoration &hostedAccountRestoration() const { return m_hostedAccountRestoration; }
    bool isAccountTransitioning() const { return m_isAccountTransitioning; }
    bool isSigningIn() const { return m_isSigningIn; }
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
    void setProfilePresented(bool presented);
    void setIsSidebarVisible(bool visible);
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
    // The driver can play it, or its audio is an existing local file.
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
        std::function<QCoro::Task<ProductAccount>()> load;
        std::function<void(const ProductAccount &)> completion;
    };

    // Announces and stores one published value.
    template<typename T, typename U>
    void publish(T &field, U &&value)
    {
        Q_EMIT changed();
        field = std::forward<U>(value);
    }

    ProductPreferences readPreferences();

    void bindDriverEvents();
    bool accepts(const DriverEvent &event) const;
    void receive(const DriverEvent &event);
    void receiveSnapshot(const SessionSnapshot &snapshot);
    void receiveSaved(const RecordingItem &recording);
    void setSnapshot(SessionSnapshot snapshot);
    void setRecordings(QList<RecordingItem> recordings);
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
    TaskHandle startLibraryTask(OperationScope scope, LibrarySteps steps);
    CancellationSource startDeadline(std::chrono::nanoseconds timeout, const DeadlineWait &wait,
        std::function<void(ProductSession &session)> expire);
    bool isLibraryContextCurrent(quint64 generation, const std::shared_ptr<RecordingSessionDriver> &driver) const;
    bool isRecordingInProgress() const;
    bool isBusyForLibraryWork() const;
    bool lacksHostedAccount() const;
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

    // Fields in the design's order.
    std::shared_ptr<ProductWorkTracker> m_backgroundWork;
    std::unique_ptr<ProductAccountUsageController> m_accountUsage;
    bool m_isPreparingToTerminate = false;
    QHash<QUuid, std::shared_ptr<RecordingSessionDriver>> m_retiredDrivers;
    SessionSnapshot m_snapshot;
    QList<RecordingItem> m_recordings;
    QList<PasteReceipt> m_pasteReceipts;
    ProductAccount m_account;
    std::optional<QString> m_accountAuthority;
    ProductPreferences m_preferences;
    ProductPage m_page = ProductPage::recorder;
    bool m_showsTranscriptTimestamps = false;
    SettingsPage m_settingsPage = SettingsPage::general;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_notice;
    bool m_profilePresented = false;
    bool m_isSidebarVisible = true;
    bool m_isCompact = false;
    HostedAccountRestoration m_hostedAccountRestoration = HostedAccountRestoration::idle;
    bool m_isAccountTransitioning = false;
    bool m_isSigningIn = false;
    bool m_isUsingExternalSignIn = false;
    std::optional<CancellationSource> m_signInTask;
    std::optional<CancellationSource> m_signOutTask;
    quint64 m_libraryActionGeneration = 0;
    LibraryRefreshStatus m_libraryRefresh;
    std::optional<TaskHandle> m_libraryRefreshTask;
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
    std::optional<QString> m_playbackLoadingID;
    std::optional<QUrl> m_playbackAudioURL;
    std::optional<CancellationSource> m_playbackTask;
    quint64 m_playbackGeneration = 0;
    std::optional<QString> m_playbackID;
    double m_playbackTime = 0;
    double m_playbackDuration = 0;
    float m_playbackRate = 1.0F;
    std::shared_ptr<LocalModelInstaller> m_modelInstaller;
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
