// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

#include "ErrorDescription.h"

#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>
#include <QuorvantisProduct/model/TranscriptionRetryError.h>
#include <QuorvantisProduct/model/UnavailableSessionDriver.h>

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/PromisedWork.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {
// How often a retired driver is asked whether it is ready to prepare for termination.
constexpr auto retirementPollInterval = 250ms;

const auto replacementWhileBusy = QStringLiteral(
    "Finish recording or retry transcription before changing accounts or transcription mode.");
const auto unresolvedCaptureHeld = QStringLiteral(
    "Use Retry saving or Discard capture in New recording before changing accounts or transcription mode. "
    "Saved Library audio will remain.");
const auto unsavedTranscriptHeld = QStringLiteral(
    "An unsaved transcript is still held here. Resolve it before changing accounts or transcription mode.");
}

// Runs the operation as a launched task whose failure ends up in the session's error message and
// is not passed on to whoever awaits the result. While termination is being prepared, the
// operation is never called and the returned future is already cancelled.
SharedTask<void> ProductSession::perform(Operation operation)
{
    if (m_isPreparingToTerminate) {
        setErrorMessage(ProductUpdateError(ProductUpdateError::Kind::busy).description());
        QPromise<void> refused;
        settleAsCancelled(refused);
        return SharedTask<void>(refused.future());
    }
    // The ticket travels with the body: a body that never runs (the session went first) drops it
    // with itself.
    return launch(this, [session = QPointer<ProductSession>(this),
                         ticket = std::make_shared<ProductWorkTicket>(m_backgroundWork),
                         operation = std::move(operation)]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            QCoro::Task<void> running = operation();
            co_await std::move(running);
        } catch (...) {
            failure = std::current_exception();
        }
        // The operation may outlive the session, so the weak pointer is tested again before the
        // message is set.
        if (!failure || !session)
            co_return;
        // A failure without a description leaves the current error message as it is.
        if (const std::optional<QString> description = errorDescription(failure))
            session->setErrorMessage(*description);
    });
}

// The factory captures the parameter by reference and moves out of it. That works because the
// overload below calls it at most once, before returning.
void ProductSession::replaceDriver(std::shared_ptr<RecordingSessionDriver> driver)
{
    replaceDriver([&driver] { return std::move(driver); });
}

// Every refusal comes before the first change, so a refused replacement leaves the current driver
// and its Library in place. The factory runs only after the old driver is retired; if it throws,
// the session is left with the placeholder driver and an empty Library.
void ProductSession::replaceDriver(const DriverFactory &makeDriver)
{
    if (m_isPreparingToTerminate || m_snapshot.isBusy() || m_transcriptionRetryTask)
        throw ProductError(replacementWhileBusy);
    requireSavedContext();
    // Raising the generations makes events and results that belong to the old driver's Library
    // work fail their currency checks.
    ++m_recordingControlGeneration;
    ++m_libraryActionGeneration;
    invalidateLibraryRefresh();
    invalidateLibraryMutation();
    // The new binding is drawn before the old driver is told to cancel, so events it sends while
    // cancelling are already dropped.
    m_driverEventBinding = QUuid::createUuid();
    m_driver->cancelBackgroundWork();
    m_driver->setOnEvent(nullptr);
    stopPlayback();
    // The placeholder keeps m_driver non-null for the code that runs between here and the
    // factory's result.
    retireDriver(std::exchange(m_driver, std::make_shared<UnavailableSessionDriver>()));
    setRecordings({});
    publish(m_pasteReceipts, QList<PasteReceipt>());
    setSnapshot(SessionSnapshot());
    // An open transcript belongs to the Library that was just emptied.
    if (m_page.value() == ProductPage::transcript)
        setPage(ProductPage::library);

    m_driver = makeDriver();
    // Binding comes before the refresh, so that events the refresh causes reach the session.
    bindDriverEvents();
    refresh();
}

// Throws for the first obstacle found: a running retry, then an unresolved capture, then an
// unsaved transcript. Returning normally means the driver holds nothing that a replacement would
// lose.
void ProductSession::requireSavedContext() const
{
    if (m_transcriptionRetryTask)
        throw TranscriptionRetryError(TranscriptionRetryError::Kind::busy);
    if (m_driver->hasUnresolvedCapture())
        throw ProductError(unresolvedCaptureHeld);
    if (m_driver->hasUnsavedRecordings())
        throw ProductError(unsavedTranscriptHeld);
}

// Turns the exception from requireSavedContext into an error message; true means the caller has to
// stop.
bool ProductSession::showsUnsavedContext()
{
    try {
        requireSavedContext();
        return false;
    } catch (...) {
        setErrorMessage(errorDescription(std::current_exception()));
        return true;
    }
}

void ProductSession::retireDriver(std::shared_ptr<RecordingSessionDriver> driver)
{
    const QUuid key = QUuid::createUuid();
    // Registered before the launch, so the termination checks count this driver from the start.
    // The map and the running task each own a share of it.
    m_retiredDrivers.insert(key, driver);
    launch(this, [session = QPointer<ProductSession>(this), scheduler = &m_scheduler, key, driver = std::move(driver),
                  ticket = std::make_shared<ProductWorkTicket>(m_backgroundWork)] {
        return runRetirement(session, *scheduler, key, driver);
    });
}

// Polls the retired driver until it is ready, then lets it prepare; a driver whose preparation
// fails stays retired, to be prepared again when the application quits. Its launch holds a work
// ticket throughout, so the application is not idle for termination while a retirement runs.
QCoro::Task<void> ProductSession::runRetirement(QPointer<ProductSession> session, Scheduler &scheduler, QUuid key,
                                                std::shared_ptr<RecordingSessionDriver> driver)
{
    for (;;) {
        if (driver->isReadyForApplicationTermination()) {
            bool prepared = true;
            try {
                QCoro::Task<void> preparing = driver->prepareForApplicationTermination();
                co_await std::move(preparing);
            } catch (...) {
                prepared = false;
            }
            // The entry goes only after a successful preparation. Either way the polling ends here
            // and is not started again.
            if (prepared && session)
                session->m_retiredDrivers.remove(key);
            co_return;
        }
        // Readiness is tested before this, so a driver that is ready is still prepared after the
        // session has gone, while one that is not ready is given up.
        if (!session)
            co_return;
        try {
            QCoro::Task<void> waiting = scheduler.sleep(retirementPollInterval);
            co_await std::move(waiting);
        } catch (const CancellationError &) {
            // The driver stays in m_retiredDrivers, where prepareForApplicationTermination still
            // finds it.
            co_return;
        }
    }
}

bool ProductSession::isIdleForApplicationTermination() const
{
    if (m_snapshot.isBusy() || m_transcriptionRetryTask || m_isAccountTransitioning || m_isSigningIn)
        return false;
    if (m_hostedAccountRestoration.value() == HostedAccountRestoration::restoring)
        return false;
    // Operations started through perform hold a ticket on m_backgroundWork, so a running one keeps
    // the session from being idle.
    if (!m_backgroundWork->isIdle() || (m_modelInstaller && !m_modelInstaller->isWorkSettled()))
        return false;
    if (!m_driver->isReadyForApplicationTermination())
        return false;
    // With no retired drivers this is true.
    return std::all_of(m_retiredDrivers.cbegin(), m_retiredDrivers.cend(),
        [](const std::shared_ptr<RecordingSessionDriver> &driver) { return driver->isReadyForApplicationTermination(); });
}

void ProductSession::releaseWaitsForTermination()
{
    m_driver->limitWaitsForApplicationTermination();
    // A sign-in whose callback has already arrived is left to finish; m_isSigningIn keeps the
    // session from being idle until then.
    if (m_isSigningIn && authenticationHandoff
        && authenticationHandoff().phase == AuthenticationHandoffStatus::Phase::callbackReceived)
        return;
    cancelSignIn();
}

// Raises the flag that makes perform and replaceDriver refuse new work. It has to succeed before
// prepareForApplicationTermination, which throws without the flag.
bool ProductSession::beginApplicationTermination()
{
    if (m_isPreparingToTerminate || !isIdleForApplicationTermination())
        return false;
    publish(m_isPreparingToTerminate, true);
    return true;
}

QCoro::Task<void> ProductSession::prepareForApplicationTermination()
{
    if (!m_isPreparingToTerminate || !isIdleForApplicationTermination())
        throw ProductUpdateError(ProductUpdateError::Kind::busy);
    stopPlayback();
    const QPointer<ProductSession> session(this);
    // Retired drivers first, then the current one; the session may have moved on meanwhile.
    QList<std::shared_ptr<RecordingSessionDriver>> drivers = m_retiredDrivers.values();
    // The list holds its own shares, so m_retiredDrivers may change during the waits without
    // disturbing the loop.
    drivers.append(m_driver);
    bool prepared = true;
    for (const std::shared_ptr<RecordingSessionDriver> &driver : drivers) {
        try {
            QCoro::Task<void> preparing = driver->prepareForApplicationTermination();
            co_await std::move(preparing);
        } catch (...) {
            prepared = false;
            // The first failure ends the loop, and the drivers after it are not prepared in this
            // attempt.
            break;
        }
        if (!session)
            throw ProductUpdateError(ProductUpdateError::Kind::cleanup);
    }
    // Work may have begun during the waits, so idleness is checked again. On success the flag
    // stays raised and new work remains refused.
    if (session && prepared && session->isIdleForApplicationTermination()) {
        session->m_retiredDrivers.clear();
        co_return;
    }
    // Lowering the flag lets the session take work again; the retired drivers are kept for another
    // attempt.
    if (session)
        session->publish(session->m_isPreparingToTerminate, false);
    throw ProductUpdateError(ProductUpdateError::Kind::cleanup);
}

void ProductSession::cancelApplicationTermination()
{
    publish(m_isPreparingToTerminate, false);
}
