// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisProduct/hosted/HostedProviderCatalog.h>

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

class APIBase;
class CloudHTTPSession;
class Scheduler;

// Asks a hosted API what it can do ("version") and which transcription providers it offers
// ("providers"). Both are plain GETs without credentials, each answer at most 64 KiB. No state.
namespace HostedProviderDiscovery {

// The validated catalog of `apiBase`, its support flags set from the capabilities the API
// advertises (all false for a legacy API). Sent through `transport` when given, which is left as it
// is; otherwise through a session made with CloudHTTP::session(scheduler, loopbackAuthorities),
// invalidated on every way out. `cancellation` stops the request running and is checked after each.
// Throws: APIBase's ProductError before any request; capabilities()'s errors; CloudHTTP::send's
// errors for the providers request; CancellationError; JsonError for a catalog that does not
// decode and HostedProviderCatalog::validated's error.
QCoro::Task<HostedProviderCatalog> fetch(QString apiBase, CloudHTTPSession *transport, Scheduler &scheduler,
                                         CancellationToken cancellation, QList<QSslCertificate> loopbackAuthorities = {});

// The capabilities `api` advertises in its version document; empty for a legacy API. Also used
// to check, before a stream is opened, that the API lets the client choose its provider.
// Throws: CloudHTTP::send's errors; JsonError for a body that is not JSON; ProductError for one
// that is not an object, and HostedWireProtocol::metadata's errors.
QCoro::Task<QStringList> capabilities(APIBase api, CloudHTTPSession &transport, CancellationToken cancellation);

} // namespace HostedProviderDiscovery
