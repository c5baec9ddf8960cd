// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductUpdaterCoordinator.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/session/ProductSession.h>

TerminationReply ProductUpdaterCoordinator::requestTermination(std::function<void(bool)> reply)
{
    if (m_terminationReady)
        return TerminationReply::now;
    if (m_terminationTask)
        return TerminationReply::later;
    if (!m_session || m_session->isPreparingToTerminate())
        return TerminationReply::cancel;
    m_session->releaseWaitsForTermination();
    // Idle, the session refuses new work from here on; otherwise the quit is kept until the work
    // in flight is done, and the session says why meanwhile.
    if (!m_session->beginApplicationTermination()) {
        m_isTerminationWaiting = true;
        m_session->showTerminationWait(ProductUpdateError(ProductUpdateError::Kind::busy).description());
    }
    // The session, not the coordinator, runs the task: a coordinator released before it starts
    // still gets the session's flag set back and the reply given.
    m_terminationTask = launch(m_session, [self = QPointer(this), session = m_session, reply = std::move(reply),
                                           token = m_terminationWaitCancellation.token()] {
        return prepareForTermination(self, session, reply, token);
    });
    return TerminationReply::later;
}

QCoro::Task<bool> ProductUpdaterCoordinator::waitToTerminate(QPointer<ProductUpdaterCoordinator> coordinator,
                                                             QPointer<ProductSession> session, CancellationToken token)
{
    while (coordinator && session && coordinator->m_isTerminationWaiting) {
        // A sign-in begun meanwhile does not hold the quit either.
        session->releaseWaitsForTermination();
        if (session->beginApplicationTermination()) {
            coordinator->m_isTerminationWaiting = false;
            session->endTerminationWait();
            co_return true;
        }
        QCoro::Task<bool> pausing = pauseForIdle(coordinator->waitForIdle, token);
        if (!co_await std::move(pausing))
            break;
    }
    if (session)
        session->endTerminationWait();
    co_return session && session->isPreparingToTerminate();
}

QCoro::Task<void> ProductUpdaterCoordinator::prepareForTermination(QPointer<ProductUpdaterCoordinator> coordinator,
                                                                   QPointer<ProductSession> session,
                                                                   std::function<void(bool)> reply,
                                                                   CancellationToken token)
{
    QCoro::Task<bool> waiting = waitToTerminate(coordinator, session, token);
    const bool began = co_await std::move(waiting);
    bool prepared = false;
    if (began && coordinator && session) {
        try {
            QCoro::Task<void> preparing = session->prepareForApplicationTermination();
            co_await std::move(preparing);
            prepared = true;
        } catch (...) {
            if (session)
                session->setErrorMessage(ProductUpdateError(ProductUpdateError::Kind::cleanup).description());
        }
    }
    if (coordinator) {
        coordinator->m_terminationTask.reset();
        coordinator->m_terminationReady = prepared;
    }
    if (!prepared || !coordinator) {
        if (session)
            session->cancelApplicationTermination();
        reply(false);
        co_return;
    }
    reply(true);
}
