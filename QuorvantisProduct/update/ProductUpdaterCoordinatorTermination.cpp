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
    if (!m_session)
        return TerminationReply::cancel;
    if (!m_session->isIdleForApplicationTermination()) {
        m_session->showTerminationRefusal(ProductUpdateError(ProductUpdateError::Kind::busy).description());
        return TerminationReply::cancel;
    }
    // Idle, so only a preparation already under way keeps it from beginning.
    if (!m_session->beginApplicationTermination())
        return TerminationReply::cancel;
    // The session, not the coordinator, runs the task: a coordinator released before it starts
    // still gets the session's flag set back and the reply given.
    m_terminationTask = launch(m_session, [self = QPointer(this), session = m_session, reply = std::move(reply)] {
        return prepareForTermination(self, session, reply);
    });
    return TerminationReply::later;
}

QCoro::Task<void> ProductUpdaterCoordinator::prepareForTermination(QPointer<ProductUpdaterCoordinator> coordinator,
                                                                   QPointer<ProductSession> session,
                                                                   std::function<void(bool)> reply)
{
    bool prepared = false;
    if (coordinator && session) {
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
