// SPDX-License-Identifier: GPL-3.0-or-later
#include "CanonicalProject.h"

#include <QuorvantisFoundation/Json.h>

namespace {
// Converts a project to and from a JSON object. Both directions share these three keys, so what
// toJson writes fromJson reads back; renaming one changes the format in both directions at once.
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kPath = QStringLiteral("path");
}

namespace QuorvantisCLI {
QJsonObject CanonicalProject::toJson() const
{
    return QJsonObject { { kId, id }, { kName, name }, { kPath, path } };
}

CanonicalProject CanonicalProject::fromJson(const QJsonObject &object)
{
    return CanonicalProject {
        .id = json::requireString(object, kId),
        .name = json::requireString(object, kName),
        .path = json::requireString(object, kPath),
    };
}
}
