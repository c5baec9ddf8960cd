// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedStreamingSession.h"

#include <QuorvantisProduct/capture/LiveTranscriptionReportingProvider.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/OriginStationConfiguringProvider.h>

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class ProductWorkTracker;
class Scheduler;

// Hosted transcription: one HostedStreamingSession per capture, each with a transport of its own,
// a finish timeout of 45 s and no socket factory (a QtHostedSocket on the scheduler). Creating a
// session opens its connection at once, so that it opens while the recorder starts; makeSession
// never fails. The provider keeps no record of its sessions.
class HostedStreamingProvider final : public LiveTranscriptionReportingProvider, public OriginStationConfiguringProvider {
public:
    using TokenProvider = HostedStreamingSession::TokenProvider;
    using RenewalTokenProvider = HostedStreamingSession::RenewalTokenProvider;
    using TimingHandler = HostedStreamingSession::TimingHandler;

    // Throws the ProductError of APIBase when `apiBase` is not a valid API base; nothing else is
    // checked here. Sessions run on `scheduler`'s thread, which must outlive them; their transports
    // trust `loopbackAuthorities` besides the system's for a service on this computer and tell
    // `credentialRefused` the token of a call the service refused for its credential.
    HostedStreamingProvider(Scheduler &scheduler, const QString &apiBase, std::optional<QString> provider,
                            std::optional<QString> model, std::shared_ptr<ProductWorkTracker> backgroundWork,
                            TimingHandler onTiming, RenewalTokenProvider renewalTokenProvider, TokenProvider tokenProvider,
                            QList<QSslCertificate> loopbackAuthorities = {},
                            CloudHTTPSession::CredentialRefusalObserver credentialRefused = {});

    // A copy whose sessions offer `station` when it is a valid host label (else none) and `deviceID`.
    std::shared_ptr<RecordingTranscriptionProvider>
    withOriginStation(const std::optional<QString> &station, const std::optional<QUuid> &deviceID) const override;

    std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration, PartialTranscriptHandler onPartialTranscript,
                LiveTranscriptionStateHandler onTranscriptionState) override;
    // Reports no states.
    std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration, PartialTranscriptHandler onPartialTranscript) override;

    const std::optional<QString> &originStation() const { return m_originStation; }
    const std::optional<QUuid> &originDeviceID() const { return m_originDeviceID; }

private:
    Scheduler &m_scheduler;
    std::optional<QString> m_originStation;
    std::optional<QUuid> m_originDeviceID;
    APIBase m_apiBase;
    std::optional<QString> m_model;
    std::optional<QString> m_provider;
    TokenProvider m_tokenProvider;
    RenewalTokenProvider m_renewalTokenProvider;
    std::shared_ptr<ProductWorkTracker> m_backgroundWork;
    TimingHandler m_onTiming;
    QList<QSslCertificate> m_loopbackAuthorities;
    CloudHTTPSession::CredentialRefusalObserver m_credentialRefused;
};
