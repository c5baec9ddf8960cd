// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

#include <QuorvantisProduct/playback/MediaAudioPlayer.h>

#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/UserFacingError.h>

using namespace std::chrono_literals;

namespace {
const auto unreadablePreferences = QStringLiteral("Your settings could not be read. The existing file has been preserved.");
constexpr auto playbackTickInterval = 150ms;
}

ProductSession::ProductSession(Configuration configuration, QObject *parent)
    : QObject(parent)
    , m_scheduler(*configuration.scheduler)
    , m_completionSound(std::move(configuration.completionSound))
    , m_clipboard(std::move(configuration.clipboard))
    , m_backgroundWork(std::make_shared<ProductWorkTracker>())
    , m_accountUsage(std::make_unique<ProductAccountUsageController>())
    , m_driverEventBinding(QUuid::createUuid())
    , m_modelInstaller(std::move(configuration.modelInstaller))
    , m_hostedProviders(std::make_unique<HostedProviderCatalogStore>())
    , m_driver(std::move(configuration.driver))
    , m_store(std::move(configuration.store))
    , m_isPreview(configuration.isPreview)
{
    Q_ASSERT(isMainThread());
    Q_ASSERT(configuration.scheduler && m_driver);

    waitForLibraryRefreshDeadline = [this](std::chrono::nanoseconds duration, CancellationToken cancellation) {
        return m_scheduler.sleep(duration, std::move(cancellation));
    };
    // A copy, so replacing one of the two waits later leaves the other as it was.
    waitForLibraryMutationDeadline = waitForLibraryRefreshDeadline;
    // A task of MediaAudioPlayer does not convert to a task of its base, so it is awaited here and
    // the pointer converts on return.
    makeAudioPlayer = [](QUrl file) -> QCoro::Task<std::shared_ptr<ProductAudioPlayer>> {
        QCoro::Task<std::shared_ptr<MediaAudioPlayer>> making = MediaAudioPlayer::make(file);
        co_return co_await std::move(making);
    };
    chooseExportDestination = chooseExportDestinationInDialog;
    makePlaybackTimer = [this](std::function<void()> tick) {
        return m_scheduler.scheduleRepeating(playbackTickInterval, std::move(tick));
    };

    // A set-up passed in wins, even in a preview; only an empty one is chosen by `m_isPreview`.
    if (configuration.accessibilitySetup)
        m_accessibilitySetup = std::move(configuration.accessibilitySetup);
    else
        m_accessibilitySetup = m_isPreview ? AccessibilitySetup::preview() : AccessibilitySetup::system();
    if (configuration.launchAtLoginSetup)
        m_launchAtLoginSetup = std::move(configuration.launchAtLoginSetup);
    else
        m_launchAtLoginSetup = m_isPreview ? LaunchAtLoginSetup::preview() : LaunchAtLoginSetup::system();
    m_shortcutSetup = configuration.shortcutSetup ? std::move(configuration.shortcutSetup)
                                                  : RecordingShortcutSetup::withDefaultWait(m_scheduler);

    // Must come before the usage context below, which takes its API base and mode from here.
    m_preferences = readPreferences();
    m_accountUsage->updateContext(m_preferences.apiBase, m_preferences.mode, m_account);
    // Bound last, so that driver events meet a session whose preferences and set-ups are in place.
    bindDriverEvents();
}

ProductSession::~ProductSession() = default;

// The store reads capped, without following links, regular files only: anything else it refuses
// is reported like a document that does not decode, and the file is left as it is.
ProductPreferences ProductSession::readPreferences()
{
    // Having no store is no error: the defaults serve and no message is set.
    if (!m_store)
        return ProductPreferences();
    try {
        return m_store->load();
    } catch (const UserFacingError &) {
        // Stored without changed(): during construction no receiver is connected yet.
        m_errorMessage = unreadablePreferences;
        return ProductPreferences();
    }
}

void ProductSession::setPage(ProductPage page)
{
    Q_EMIT changed();
    Q_EMIT pageChanged(page);
    // Moved only now, since pageChanged() above lends receivers a reference to the same object.
    m_page = std::move(page);
}

void ProductSession::setShowsTranscriptTimestamps(bool shows)
{
    publish(m_showsTranscriptTimestamps, shows);
}

void ProductSession::setSettingsPage(SettingsPage page)
{
    publish(m_settingsPage, page);
}

void ProductSession::setErrorMessage(std::optional<QString> message)
{
    publish(m_errorMessage, std::move(message));
}

void ProductSession::setNotice(std::optional<QString> notice)
{
    publish(m_notice, std::move(notice));
}

void ProductSession::showTerminationWait(const QString &reason)
{
    // Kept beside `errorMessage` so that a later comparison of the two tells whether the reason is
    // still the one shown.
    m_terminationWait = reason;
    setErrorMessage(reason);
}

void ProductSession::endTerminationWait()
{
    // Emptied before any signal goes out, and a second call finds no reason and does nothing.
    const std::optional<QString> reason = std::exchange(m_terminationWait, std::nullopt);
    // Compared by text: a reason "A" clears a message "A" but leaves a message "B" standing.
    if (reason && m_errorMessage == reason)
        setErrorMessage(std::nullopt);
}

void ProductSession::setProfilePresented(bool presented)
{
    publish(m_profilePresented, presented);
}

void ProductSession::setIsSidebarVisible(bool visible)
{
    Q_EMIT changed();
    Q_EMIT isSidebarVisibleChanged(visible);
    m_isSidebarVisible = visible;
}

void ProductSession::setIsAccountTransitioning(bool transitioning)
{
    // Read before publish() overwrites the field, or the comparison below would never see a
    // change.
    const bool wasTransitioning = m_isAccountTransitioning;
    publish(m_isAccountTransitioning, transitioning);
    // Setting the same value again is announced but retires nothing: at generation 4, true to true
    // stays at 4, false to true goes to 5.
    if (transitioning == wasTransitioning)
        return;
    // Moves on before the running work is ended below, so that anything begun under the old number
    // is already out of date by then.
    ++m_libraryActionGeneration;
    invalidateLibraryRefresh();
    invalidateLibraryMutation();
    invalidateTranscriptionRetry();
}

void ProductSession::setSnapshot(SessionSnapshot snapshot)
{
    Q_EMIT changed();
    Q_EMIT snapshotChanged(snapshot);
    // The move empties the parameter, so it has to follow the signal that carries it.
    m_snapshot = std::move(snapshot);
}

void ProductSession::setRecordings(QList<RecordingItem> recordings)
{
    Q_EMIT changed();
    Q_EMIT recordingsChanged(recordings);
    m_recordings = std::move(recordings);
}

void ProductSession::setIsCompact(bool compact)
{
    publish(m_isCompact, compact);
    // Runs after the value is stored, so the hook, unlike a direct receiver of changed(), reads
    // the new isCompact().
    if (onCompactChanged)
        onCompactChanged(compact);
}

std::optional<RecordingItem> ProductSession::selectedRecording() const
{
    if (m_page.value() != ProductPage::transcript)
        return std::nullopt;
    // Returns a copy, which stays valid when the list is replaced later.
    for (const RecordingItem &recording : m_recordings) {
        if (recording.id == m_page.recordingId())
            return recording;
    }
    // The page can name a recording that is not in the list, for instance after setRecordings()
    // replaced it.
    return std::nullopt;
}

bool ProductSession::hasUnresolvedCapture() const
{
    return m_driver->hasUnresolvedCapture();
}

void ProductSession::updateHostedProviderContext()
{
    // An identifier counts only while signed in; one left on a signed-out account is not passed
    // on.
    const std::optional<QString> accountID = m_account.isSignedIn ? m_account.id : std::nullopt;
    m_hostedProviders->updateContext(m_preferences.apiBase, accountID, m_preferences.mode);
    // Follows updateContext(), so that the refresh works for the new context.
    m_hostedProviders->refresh(false);
}
