// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>

// One fixed text for a flat JSON object of strings, to be hashed: compact, members in ascending
// byte order of their names, strings with the escapes \" \\ \/ \b \f \n \r \t and \u00xx (lower
// case) for the other control characters, everything else as UTF-8. The form is frozen: digests
// saved by earlier versions are compared with it. QJsonDocument cannot give it (it writes "/" as
// it is). Throws JsonError for a member that is not a string.
namespace CanonicalJson {

QByteArray serialized(const QJsonObject &object);

}
