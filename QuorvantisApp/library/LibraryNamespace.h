// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The names of the Libraries the shell switches between: "Local Library", a signed-in hosted
// account's "Hosted Libraries/<digest>" (ProductIdentity::hostedLibraryNamespace) and a hosted
// signed-out one, which has no folder.
namespace LibraryNamespace {

inline const QString local = QStringLiteral("Local Library");

// The normalised text of the API base `apiBase` (scheme, host, port and a path ending in "/"),
// the connection an account belongs to. Throws APIBase's ProductError for an invalid base.
QString authority(const QString &apiBase);

// "signed-out:" + `authority`.
QString signedOut(const QString &authority);

// Whether two API base texts name one connection: both invalid, or both valid with equal
// normalised bases and credential authorities.
bool isSameConnection(const QString &apiBase, const QString &otherAPIBase);

}
