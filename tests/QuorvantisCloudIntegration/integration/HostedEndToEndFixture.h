// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the hosted end-to-end tests share: the sign-in controller on virtual time with the real
// date, the main thread's scheduler for everything else, the engine's faked desktop, the hosted
// stream provider as the application's provider factory builds it, and a microphone fed at five
// times its pace.

#include <QuorvantisCloudIntegration/connection/HostedCredentialProviders.h>
#include <QuorvantisCloudIntegration/stream/HostedStreamingProvider.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <tests/QuorvantisCloudIntegration/connection/CloudSignInFixture.h>
#include <tests/QuorvantisCloudIntegration/connection/RealDateScheduler.h>
#include <tests/support/FakeEngineDesktop.h>
#include <tests/support/TemporaryHome.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class HostedEndToEndFixture : public CloudSignInFixture {
public:
    static constexpr qsizetype microphoneChunk = 4'800;   // 100 ms
    static constexpr std::chrono::milliseconds chunkInterval{20};

    HostedEndToEndFixture()
    {
        remake([this](CloudConnectionController::Configuration &made) { made.scheduler = &realDate; });
    }

    // What the application's provider factory builds in hosted mode, its credential sources
    // holding tickets of `work`.
    std::shared_ptr<RecordingTranscriptionProvider> hostedProvider(const std::shared_ptr<ProductWorkTracker> &work)
    {
        const HostedCredentialProviders credentials = hostedCredentialProviders(*controller, hosted.apiBase(), work);
        return std::make_shared<HostedStreamingProvider>(
            system, hosted.apiBase(), std::nullopt, std::nullopt, work, [](const HostedTranscriptionTiming &) {},
            credentials.renewalTokenProvider, credentials.tokenProvider, QList<QSslCertificate>{TestCertificates::shared().authority},
            credentials.credentialRefused);
    }

    // Runs the loop, and the controller's posted work with it, until `predicate` holds.
    bool pumpUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
    {
        return runUntil([&] {
            scheduler.runPending();
            return predicate();
        }, timeout);
    }

    // Hands `pcm` to the recorder in 100 ms chunks at five times a microphone's pace: the capture
    // journal beside the stream syncs each second of audio to disk and holds at most ten seconds
    // queued. `delivered` is told the offset of each chunk once it has gone.
    void deliverPaced(const QByteArray &pcm, const std::function<void(qsizetype offset)> &delivered = {})
    {
        const auto began = std::chrono::steady_clock::now();
        for (qsizetype offset = 0; offset < pcm.size(); offset += microphoneChunk) {
            const auto due = began + chunkInterval * (offset / microphoneChunk);
            if (!pumpUntil([&] { return std::chrono::steady_clock::now() >= due; }, std::chrono::seconds(10)))
                throw std::runtime_error("the test's pacing fell behind");
            desktop.recorder->deliver(pcm.mid(offset, microphoneChunk));
            if (delivered)
                delivered(offset);
        }
    }

    RealDateScheduler realDate{scheduler};
    QObject context;
    SystemScheduler system{&context};
    TemporaryHome home;
    FakeEngineDesktop desktop;
};
