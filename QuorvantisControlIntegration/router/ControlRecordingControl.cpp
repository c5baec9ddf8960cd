// SPDX-License-Identifier: GPL-3.0-or-later
// "recording.start" and "recording.cancel" through the server's entry: each is answered once the
// driver has answered the session, so that what the answer says still holds when it arrives.
#include "ControlRouter.h"

#include "ControlSessionState.h"

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>
#include <QuorvantisProduct/session/ProductSession.h>

QCoro::Task<ControlResponse> ControlRouter::answerOnceSettled(ControlRequest request)
{
    const ControlResponse taken = handle(request);
    if (!taken.ok)
        co_return taken;
    const quint64 generation = m_session.recordingControlGeneration();
    QCoro::Task<void> settling = m_session.recordingControlSettled(recordingControlLimit);
    co_await std::move(settling);
    // The start is still the latest decision and the recorder went back to rest with a sentence:
    // the driver refused it (no recognizer, no usable model, a full disk, ...).
    const std::optional<QString> &refusal = m_session.errorMessage();
    if (request.operation == QLatin1String("recording.start") && m_session.recordingControlGeneration() == generation
        && !m_session.snapshot().isBusy() && refusal)
        co_return ControlResponse::failure(request.id, ControlFailure(ControlCode::unavailable, *refusal));
    co_return ControlResponse::success(request.id, controlSessionState::accepted(m_session));
}
