// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The default documents of the hosted double, written from the wire descriptions alone.
namespace HostedDocuments {

// The sign-in configuration for `clientId` of a broker at `origin` ("https://127.0.0.1:<port>")
// serving `apiBase`: issuer "<origin>/api/auth", endpoints at the root of the origin. An empty
// object for a client the broker does not know.
QJsonObject authConfiguration(const QString &origin, const QString &apiBase, const QString &clientId);

// {"wireVersion":"1.0","capabilities":[…]}: the four required capabilities and the six optional ones.
QJsonObject protocol();

// A provider catalog with one live provider and a saved-audio section.
QJsonObject providers();

// A usage document of a paid plan.
QJsonObject usage();

} // namespace HostedDocuments
