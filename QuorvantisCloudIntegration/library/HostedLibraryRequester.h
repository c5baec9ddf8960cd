// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisCloudIntegration/auth/HostedAccessCredential.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/model/APIBase.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CloudHTTPSession;

// What the hosted library driver gives its Library requests, and the one request operation they
// all go through: a path under the API base, a bearer credential, an optional JSON body, the
// Library's byte limit, and the driver's life checked around every suspension.
class HostedLibraryRequester {
public:
    using TokenProvider = std::function<QCoro::Task<HostedAccessCredential>()>;
    using QueryItems = QList<std::pair<QString, QString>>;

    static constexpr qint64 responseLimit = 32'000'000;

    HostedLibraryRequester() = default;
    HostedLibraryRequester(const HostedLibraryRequester &) = delete;
    HostedLibraryRequester &operator=(const HostedLibraryRequester &) = delete;
    virtual ~HostedLibraryRequester() = default;

    virtual const APIBase &api() const = 0;
    // Asked for a credential when a caller gives none.
    virtual const TokenProvider &token() const = 0;
    virtual CloudHTTPSession &transport() = 0;
    // Whether the driver still serves the session.
    virtual bool active() const = 0;
    // Moves whenever the driver's background work is cancelled.
    virtual quint64 lifecycle() const = 0;

protected:
    // The body of a 2xx answer to `method` on the API base followed by `path`, each element one
    // segment percent-encoded whole (every byte outside letters, digits, "-", ".", "_" and "~"),
    // so that an identifier can never reach another resource. `query` goes out in order, with no
    // "?" when empty; `body`, when given, as compact JSON with "Content-Type: application/json".
    // `credential` is sent as it is; without one the token provider is asked once.
    // Throws ProductError "The recording identifier is invalid." for an empty, "." or ".."
    // segment before anything else; CancellationError when the driver is inactive or gone, its
    // lifecycle has moved or `cancellation` fired, before the credential, after it and after the
    // answer (which is then dropped, whatever the service did); the token provider's errors;
    // CloudHTTP::send's errors as they are (a time-out is a transport failure, a 401 or 403 is
    // neither renewed nor repeated). 60 s and responseLimit bytes at most.
    QCoro::Task<QByteArray> request(QStringList path, QByteArray method, std::optional<QJsonObject> body = std::nullopt,
                                    QueryItems query = {}, std::optional<HostedAccessCredential> credential = std::nullopt,
                                    CancellationToken cancellation = {});

private:
    // Expires with the driver, so that a request resumed afterwards touches nothing of it.
    const std::shared_ptr<int> m_lifetime = std::make_shared<int>();
};
