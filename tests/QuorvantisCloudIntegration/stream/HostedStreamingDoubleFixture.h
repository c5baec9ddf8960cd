// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedStreamingFixture.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/TestCertificates.h>

// Sessions against the hosted service double, with a token its broker issued.
class HostedStreamingDoubleFixture : public HostedStreamingFixture {
protected:
    void SetUp() override { credential.token = QString::fromLatin1(hosted.broker.grantAccessToken()); }

    // A session of the double's API over TLS (or its plain listener) with a real socket.
    std::shared_ptr<HostedStreamingSession> streamingSession(const std::function<void(HostedStreamingSession::Parts &)> &adjust = {},
                                                             bool plain = false)
    {
        return makeSession([&](HostedStreamingSession::Parts &parts) {
            parts.apiBase = APIBase(plain ? hosted.plainApiBase() : hosted.apiBase());
            parts.transport = transport.get();
            parts.socketFactory = nullptr;
            if (adjust)
                adjust(parts);
        });
    }

    // The record of stream number `index` once its first frame has arrived.
    const HostedStreamRecord &startedStream(size_t index)
    {
        EXPECT_TRUE(settle([&] { return hosted.stream.sessions().size() > index && !hosted.stream.sessions()[index].frames.isEmpty(); }));
        return hosted.stream.sessions().at(index);
    }

    HostedDouble hosted{TestCertificates::shared().serverConfiguration, {.port = 0, .plainHttp = true}};
    std::unique_ptr<CloudHTTPSession> transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
};
