// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/stream/HostedStreamingSession.h>

#include <utility>

// The parts of a live streaming session for the tests and benchmarks: capture `captureID` in
// English on `scheduler`, the service's provider and model, a session-owned transport and socket,
// no callbacks, no work tracker, a 45 s finish time-out and no retry. The caller changes what it
// needs before it creates the session.
inline HostedStreamingSession::Parts hostedStreamingParts(Scheduler &scheduler, APIBase apiBase, QString captureID,
                                                          HostedStreamingSession::TokenProvider tokenProvider)
{
    return HostedStreamingSession::Parts{
        .scheduler = scheduler,
        .apiBase = std::move(apiBase),
        .configuration = {std::move(captureID), QStringLiteral("en")},
        .provider = std::nullopt,
        .model = std::nullopt,
        .tokenProvider = std::move(tokenProvider),
        .onPartial = [](const QString &) {},
        .transport = nullptr,
        .loopbackAuthorities = {},
        .socketFactory = nullptr,
        .onTiming = nullptr,
        .onFailure = nullptr,
        .onTranscriptionState = nullptr,
        .finishTimeout = std::chrono::seconds(45),
        .backgroundWork = nullptr,
        .renewalTokenProvider = nullptr,
        .retryRecordingID = std::nullopt,
        .retrySourceByteLength = std::nullopt,
        .retryFileTranscription = false,
        .retryIntent = std::nullopt,
        .originStation = std::nullopt,
        .originDeviceID = std::nullopt,
    };
}
