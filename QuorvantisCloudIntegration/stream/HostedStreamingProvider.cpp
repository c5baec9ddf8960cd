// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamingProvider.h"

#include <QuorvantisProduct/model/OriginStation.h>

// Holds the settings that hosted streams have in common and turns them into sessions on request.
// Construction moves the token providers, handlers and certificates into members and converts the
// API base text to its own type. withOriginStation leaves this object as it is and returns a
// changed copy. The two-argument makeSession goes through the three-argument one, so a session's
// settings are put together in a single place.
HostedStreamingProvider::HostedStreamingProvider(Scheduler &scheduler, const QString &apiBase,
                                                 std::optional<QString> provider, std::optional<QString> model,
                                                 std::shared_ptr<ProductWorkTracker> backgroundWork,
                                                 TimingHandler onTiming, RenewalTokenProvider renewalTokenProvider,
                                                 TokenProvider tokenProvider,
                                                 QList<QSslCertificate> loopbackAuthorities,
                                                 CloudHTTPSession::CredentialRefusalObserver credentialRefused)
    : m_scheduler(scheduler)
    , m_apiBase(apiBase)
    , m_model(std::move(model))
    , m_provider(std::move(provider))
    , m_tokenProvider(std::move(tokenProvider))
    , m_renewalTokenProvider(std::move(renewalTokenProvider))
    , m_backgroundWork(std::move(backgroundWork))
    , m_onTiming(std::move(onTiming))
    , m_loopbackAuthorities(std::move(loopbackAuthorities))
    , m_credentialRefused(std::move(credentialRefused))
{
}

std::shared_ptr<RecordingTranscriptionProvider>
HostedStreamingProvider::withOriginStation(const std::optional<QString> &station, const std::optional<QUuid> &deviceID) const
{
    // The memberwise copy refers to the same scheduler and the same work tracker as this provider.
    // Both origin values are then overwritten, not merged: passing no device ID clears one that an
    // earlier call had set.
    auto copy = std::make_shared<HostedStreamingProvider>(*this);
    copy->m_originStation = OriginStation::validated(station);
    copy->m_originDeviceID = deviceID;
    return copy;
}

std::shared_ptr<RecordingTranscriptionSession>
HostedStreamingProvider::makeSession(const RecordingProviderSessionConfiguration &configuration,
                                     PartialTranscriptHandler onPartialTranscript,
                                     LiveTranscriptionStateHandler onTranscriptionState)
{
    // The stored settings are copied because later sessions need them again, while the two
    // handlers belong to this call and are moved. The retry fields stay empty, so finishSavedAudio
    // on such a session throws its "changed" error before it opens the file.
    return HostedStreamingSession::create({
        .scheduler = m_scheduler,
        .apiBase = m_apiBase,
        .configuration = configuration,
        .provider = m_provider,
        .model = m_model,
        .tokenProvider = m_tokenProvider,
        .onPartial = std::move(onPartialTranscript),
        .transport = nullptr,
        .loopbackAuthorities = m_loopbackAuthorities,
        .socketFactory = nullptr,
        .onTiming = m_onTiming,
        .onFailure = nullptr,
        .onTranscriptionState = std::move(onTranscriptionState),
        .finishTimeout = std::chrono::seconds(45),
        .backgroundWork = m_backgroundWork,
        .renewalTokenProvider = m_renewalTokenProvider,
        .retryRecordingID = std::nullopt,
        .retrySourceByteLength = std::nullopt,
        .retryFileTranscription = false,
        .retryIntent = std::nullopt,
        .originStation = OriginStation::validated(m_originStation),
        .originDeviceID = m_originDeviceID,
        .credentialRefused = m_credentialRefused,
    });
}

std::shared_ptr<RecordingTranscriptionSession>
HostedStreamingProvider::makeSession(const RecordingProviderSessionConfiguration &configuration,
                                     PartialTranscriptHandler onPartialTranscript)
{
    return makeSession(configuration, std::move(onPartialTranscript), LiveTranscriptionStateHandler());
}
