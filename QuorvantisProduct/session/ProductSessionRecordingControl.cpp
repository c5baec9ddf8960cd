// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

#include <QuorvantisProduct/model/ProductError.h>

#include <QPromise>

// Each control puts the recorder into its transitional phase at once, so that every view reacts
// before the driver answers, and runs the driver call through perform(). The recording-control
// generation decides whether a late answer still counts: every later start, stop, discard, driver
// replacement or change of account or hosted context moves it on.

namespace {
const auto waitForCurrentOperation = QStringLiteral("Wait for the current app operation to finish before recording.");
const auto signInToRecord = QStringLiteral(
    "Sign in to start recording. Local is free and works offline after your first sign-in.");
const auto discardedNotice = QStringLiteral("Capture discarded. Saved Library audio remains.");
const auto savedNotice = QStringLiteral("Audio saved in Library.");
const auto waitForKeyring = QStringLiteral(
    "Hosted transcription is waiting for the keyring to be unlocked. Unlock it, then start recording again.");
const auto preferencesNotSaved = QStringLiteral(
    "The last settings change is not saved yet: the app's folder is not answering. Start recording again once it "
    "answers.");

// Calls `settle` once `task` has ended, however it ended.
QCoro::Task<void> settleAfter(SharedTask<void> task, std::function<void()> settle)
{
    try {
        co_await task;
    } catch (...) {
    }
    settle();
}

// Whether `task` ends, however it ends, within `limit` on `scheduler`; true also when there was
// none. (A launch's future reads as invalid until its body runs.)
QCoro::Task<bool> endsWithin(SharedTask<void> task, std::chrono::nanoseconds limit, Scheduler &scheduler)
{
    if (task.isFinished())
        co_return true;
    const auto settled = std::make_shared<QPromise<void>>();
    settled->start();
    const auto ended = std::make_shared<bool>(false);
    const auto settle = [settled] {
        if (!settled->future().isFinished())
            settled->finish();
    };
    const ScheduledTimer deadline = scheduler.schedule(limit, settle);
    SharedTask<void>(settleAfter(task, [settle, ended] {
        *ended = true;
        settle();
    }));
    const SharedTask<void> either(settled->future());
    co_await either;
    co_return *ended;
}
}

bool ProductSession::hasRecordingAccount() const
{
    return m_account.isSignedIn && m_account.id && !m_account.id->isEmpty()
        && m_accountAuthority == apiBaseText(m_preferences.apiBase)
        && (m_preferences.mode == TranscriptionMode::local || !m_account.isOfflineProfile);
}

bool ProductSession::isCurrentControl(const std::shared_ptr<RecordingSessionDriver> &driver, quint64 generation) const
{
    return m_driver == driver && m_recordingControlGeneration == generation;
}

void ProductSession::setPhase(RecordingPhase phase)
{
    SessionSnapshot changed = m_snapshot;
    changed.phase = phase;
    setSnapshot(std::move(changed));
}

std::optional<QString> ProductSession::start()
{
    if (m_isPreparingToTerminate || m_isAccountTransitioning || m_transcriptionRetryTask) {
        setErrorMessage(waitForCurrentOperation);
        return waitForCurrentOperation;
    }
    if (m_snapshot.isBusy())
        return std::nullopt;
    if (!hasRecordingAccount()) {
        setPage(ProductPage::recorder);
        setIsCompact(false);
        const QString askForSignIn = hostedSignInRequired().value_or(signInToRecord);
        setErrorMessage(askForSignIn);
        if (onRecordingAccountRequired)
            onRecordingAccountRequired();
        return askForSignIn;
    }
    // The stream's credential is in the keyring: a capture begun now would record with no way to
    // the service until the user answers the unlock prompt, if ever.
    if (m_preferences.mode == TranscriptionMode::hosted && m_isWaitingForKeyring) {
        setPage(ProductPage::recorder);
        setErrorMessage(waitForKeyring);
        return waitForKeyring;
    }
    // The driver would refuse it too, but only once the recorder had shown the start.
    if (hasUnresolvedCapture()) {
        const QString resolveFirst = ProductError::unresolvedCapture().description();
        setPage(ProductPage::recorder);
        setErrorMessage(resolveFirst);
        return resolveFirst;
    }
    invalidateLibraryRefresh();
    const quint64 generation = ++m_recordingControlGeneration;
    stopPlayback();
    setErrorMessage(std::nullopt);
    // Four announced changes: the views see the capture begin before its values are reset. The
    // status detail was the last capture's, as the error was: neither tells of this one.
    SessionSnapshot starting = m_snapshot;
    starting.phase = RecordingPhase::starting;
    setSnapshot(starting);
    starting.elapsed = 0;
    starting.statusDetail.reset();
    setSnapshot(starting);
    starting.liveText.clear();
    setSnapshot(starting);
    starting.deliveryConfirmed = false;
    setSnapshot(starting);
    setPage(ProductPage::recorder);

    m_recordingControlTask = perform([session = QPointer<ProductSession>(this), driver = m_driver,
                                         generation]() -> QCoro::Task<void> {
        // A change of preferences still being saved is published first, so that its change of
        // context cannot cut off the capture it would otherwise land in.
        if (!session->m_preferencesSettled.isFinished()) {
            session->m_startAfterPreferences = generation;
            QCoro::Task<bool> waiting = endsWithin(session->m_preferencesSettled, session->preferencesSaveWaitLimit,
                                                   session->m_scheduler);
            const bool saved = co_await std::move(waiting);
            if (!session)
                co_return;
            if (session->m_startAfterPreferences == generation)
                session->m_startAfterPreferences.reset();
            if (!saved && session->isCurrentControl(driver, generation)) {
                session->setPhase(RecordingPhase::ready);
                throw ProductError(preferencesNotSaved);
            }
        }
        // Another decision may have been taken between the call and this turn of the loop.
        if (!session->isCurrentControl(driver, generation) || !session->hasRecordingAccount()
            || session->m_isAccountTransitioning) {
            if (session->m_driver == driver && session->m_snapshot.phase == RecordingPhase::starting)
                session->setPhase(RecordingPhase::ready);
            co_return;
        }
        std::exception_ptr failure;
        try {
            QCoro::Task<void> starting = driver->start(session->m_preferences);
            co_await std::move(starting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || !session || !session->isCurrentControl(driver, generation))
            co_return;
        session->setPhase(RecordingPhase::ready);
        std::rethrow_exception(failure);
    });
    return std::nullopt;
}

void ProductSession::pauseResume()
{
    perform([session = QPointer<ProductSession>(this)]() -> QCoro::Task<void> {
        const std::shared_ptr<RecordingSessionDriver> driver = session->m_driver;
        QCoro::Task<void> changing = session->m_snapshot.phase == RecordingPhase::paused ? driver->resume()
                                                                                       : driver->pause();
        co_await std::move(changing);
    });
}

void ProductSession::stop()
{
    if (!m_snapshot.isCapturing())
        return;
    ++m_recordingControlGeneration;
    const SessionSnapshot capturing = m_snapshot;
    setPhase(RecordingPhase::finalizing);

    perform([session = QPointer<ProductSession>(this), capturing]() -> QCoro::Task<void> {
        const std::shared_ptr<RecordingSessionDriver> driver = session->m_driver;
        std::exception_ptr failure;
        try {
            QCoro::Task<void> stopping = driver->stop();
            co_await std::move(stopping);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || !session)
            co_return;
        if (session->m_snapshot.phase == RecordingPhase::finalizing)
            session->setSnapshot(capturing);
        session->setIsCompact(false);
        std::rethrow_exception(failure);
    });
}

// No phase guard: a discard while `ready` still reaches the driver, which may hold a capture the
// session has not heard of yet.
void ProductSession::discard(std::optional<quint64> generation)
{
    if (generation && *generation != m_recordingControlGeneration)
        return;
    const quint64 current = ++m_recordingControlGeneration;

    m_recordingControlTask = perform([session = QPointer<ProductSession>(this), driver = m_driver,
                                         current]() -> QCoro::Task<void> {
        if (!session->isCurrentControl(driver, current))
            co_return;
        std::exception_ptr failure;
        try {
            QCoro::Task<void> discarding = driver->discard();
            co_await std::move(discarding);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!session || !session->isCurrentControl(driver, current))
            co_return;
        if (failure)
            std::rethrow_exception(failure);
        session->setSnapshot(SessionSnapshot());
        session->setIsCompact(false);
    });
}

QCoro::Task<void> ProductSession::recordingControlSettled(std::chrono::milliseconds limit) const
{
    QCoro::Task<bool> settled = endsWithin(m_recordingControlTask, limit, m_scheduler);
    co_await std::move(settled);
}

void ProductSession::resolveCaptureRecovery(bool discard, quint64 generation)
{
    if (generation != m_recordingControlGeneration)
        return;
    if (m_snapshot.isBusy() || m_isAccountTransitioning || m_isSigningIn) {
        setErrorMessage(ProductUpdateError(ProductUpdateError::Kind::busy).description());
        return;
    }

    perform([session = QPointer<ProductSession>(this), driver = m_driver, generation, discard]() -> QCoro::Task<void> {
        if (!session->isCurrentControl(driver, generation) || !driver->hasUnresolvedCapture())
            co_return;
        std::exception_ptr failure;
        try {
            QCoro::Task<void> resolving = discard ? driver->discardCaptureRecovery() : driver->retryCaptureSaving();
            co_await std::move(resolving);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!session || !session->isCurrentControl(driver, generation))
            co_return;
        if (failure)
            std::rethrow_exception(failure);
        session->setErrorMessage(std::nullopt);
        session->setNotice(discard ? discardedNotice : savedNotice);
    });
}

void ProductSession::setCompact(bool compact)
{
    setIsCompact(compact);
}

void ProductSession::openSettings(SettingsPage pane)
{
    setSettingsPage(pane);
    setPage(ProductPage::settings);
    setProfilePresented(false);
}

void ProductSession::toggleSidebar()
{
    setProfilePresented(false);
    setIsSidebarVisible(!m_isSidebarVisible);
}
