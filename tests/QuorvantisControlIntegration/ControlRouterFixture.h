// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/router/ControlRouter.h>

#include <tests/QuorvantisProduct/session/RecordingSessionSupport.h>

#include <gtest/gtest.h>

// A router over a session with a scripted driver, signed in to an account allowed to record, and
// requests to it by operation name.
struct ControlRouterFixture : RecordingFixture {
    using RecordingFixture::RecordingFixture;

    ControlRouter router { *session };

    ControlResponse call(const QString &operation, const ControlValue::Object &parameters = {})
    {
        return router.handle({ .version = 1, .id = "t", .operation = operation, .parameters = parameters });
    }

    // The result of a request that must succeed.
    ControlValue::Object result(const QString &operation, const ControlValue::Object &parameters = {})
    {
        const ControlResponse response = call(operation, parameters);
        EXPECT_TRUE(response.ok) << qPrintable(operation) << ": "
                                 << (response.error ? qPrintable(response.error->message()) : "");
        return response.result && response.result->object() ? *response.result->object() : ControlValue::Object {};
    }

    // The failure of a request that must fail; a success reads as an empty failure.
    ControlFailure failure(const QString &operation, const ControlValue::Object &parameters = {})
    {
        const ControlResponse response = call(operation, parameters);
        return response.error.value_or(ControlFailure(QString(), QString()));
    }

    // The response of the server's entry, which awaits some operations to their end.
    ControlResponse awaited(const QString &operation, const ControlValue::Object &parameters = {})
    {
        return waitForTask(router.handleAwaitingCompletion(
            { .version = 1, .id = "t", .operation = operation, .parameters = parameters }));
    }

    // The recorder in `phase`, as the driver reports it.
    void enterPhase(RecordingPhase phase) { driver->sendEvent(snapshotIn(phase)); }
};
