// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/engine/RecordingEngineOperations.h>
#include <QuorvantisPlatform/network/QtHostedSocket.h>

#include <tests/doubles/realtime-stand-in/RealtimeStandIn.h>
#include <tests/support/TestCertificates.h>

#include <QProcessEnvironment>

// Points a standalone engine's own-key realtime stream at `standIn`, over TLS with the tests'
// authority and sockets on `scheduler`, with `key` under `keyVariable` in the environment the
// engine reads its key from.
inline void streamToRealtimeStandIn(RecordingEngineOperations &operations, Scheduler &scheduler,
                                    const RealtimeStandIn &standIn, const QString &keyVariable, const QString &key)
{
    operations.processEnvironment = [keyVariable, key] {
        QProcessEnvironment environment;
        environment.insert(keyVariable, key);
        return environment;
    };
    operations.realtimeSockets = QtHostedSocket::factory(scheduler);
    operations.realtimeEndpoint = {QStringLiteral("127.0.0.1"), standIn.port(), {TestCertificates::shared().authority}};
}
