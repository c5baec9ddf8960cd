// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/network/HttpClient.h>

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>

class Scheduler;

// One transport to the hosted service: its own HttpClient (its own connections, no proxy, no
// cookies, no cache, no credentials, redirects returned instead of followed). Several requests
// may run on it at once. Lives on the thread of its scheduler, which must outlive it.
class CloudHTTPSession {
public:
    // The idle and whole-request limits of every request of a session.
    struct Limits {
        std::chrono::milliseconds idle;
        std::chrono::milliseconds total;
    };
    // The account requests' limits; the whole one stays within the 60 s a caller gives a request.
    static constexpr Limits accountLimits{std::chrono::seconds(20), std::chrono::seconds(45)};

    // `loopbackAuthorities` are trusted besides the system's for a server on this computer only.
    CloudHTTPSession(Scheduler &scheduler, QList<QSslCertificate> loopbackAuthorities, Limits limits = accountLimits);

    // `request` with the session's time limits, the caller's byte limit (a declared length above
    // it refused before the body) and, for 127.0.0.1, ::1 and "localhost" only, the loopback
    // authorities. Verification is never turned off.
    HttpRequest prepared(HttpRequest request, qint64 limit) const;
    // The authorities trusted for `url` besides the system's: the loopback ones for a loopback host.
    QList<QSslCertificate> authoritiesFor(const QUrl &url) const;

    // Told the bearer token of a request the service refused for its credential
    // (CloudHTTPFailure::refusesCredential), on the session's thread. Nothing is renewed or sent
    // again here: whoever hands out the credential renews it before the next call.
    using CredentialRefusalObserver = std::function<void(const QString &token)>;
    void setCredentialRefusalObserver(CredentialRefusalObserver observer) { m_refusalObserver = std::move(observer); }
    const CredentialRefusalObserver &credentialRefusalObserver() const { return m_refusalObserver; }

    HttpClient &client() { return m_client; }
    // Stops every running request, which ends in CancellationError, and refuses later ones.
    void invalidate() { m_client.cancel(); }

private:
    HttpClient m_client;
    QList<QSslCertificate> m_loopbackAuthorities;
    Limits m_limits;
    CredentialRefusalObserver m_refusalObserver;
};
