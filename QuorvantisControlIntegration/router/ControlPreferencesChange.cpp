// SPDX-License-Identifier: GPL-3.0-or-later
// "preferences.set", awaited until the document is saved: a change the state folder did not take
// is answered with the save's error, never as applied.
#include "ControlRouter.h"

#include "ControlEnvelope.h"

#include <QuorvantisControlIntegration/operations/ControlOperations.h>

#include <QuorvantisProduct/session/ProductSession.h>

#include <optional>

QCoro::Task<ControlResponse> ControlRouter::setPreferences(ControlRequest request)
{
    std::optional<ControlResponse> refused;
    try {
        controlEnvelope::check(request);
        const ProductPreferences changed = controlOperations::preferencesToSet(m_session, request.parameters);
        QCoro::Task<void> applying = m_session.applyPreferences(changed);
        co_await std::move(applying);
        co_return ControlResponse::success(request.id, ControlValue::encoded(changed));
    } catch (const std::exception &error) {
        refused = ControlResponse::failure(request.id, controlEnvelope::failureOf(error));
    }
    co_return std::move(*refused);
}
