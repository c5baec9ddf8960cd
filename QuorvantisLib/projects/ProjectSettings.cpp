// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProjectSettings.h"

#include <QuorvantisFoundation/Json.h>

#include <QJsonDocument>

namespace {
// Converts project settings to and from JSON, with one set of key constants for both directions so
// that writing and reading cannot drift apart. Decoding builds the project list before the result,
// so an error in one project yields no partial settings.
const QString kGlobalSystemPrompt = QStringLiteral("globalSystemPrompt");
const QString kPostProcessingMode = QStringLiteral("postProcessingMode");
const QString kProjects = QStringLiteral("projects");
const QString kActiveProjectId = QStringLiteral("activeProjectId");
}

QByteArray ProjectSettings::encoded() const
{
    QJsonArray projectArray;
    for (const RecProject &project : projects)
        projectArray.append(project.toJson());
    QJsonObject object {
        { kGlobalSystemPrompt, globalSystemPrompt },
        { kPostProcessingMode, postProcessingMode },
        { kProjects, projectArray },
    };
    if (activeProjectId)
        object.insert(kActiveProjectId, *activeProjectId);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ProjectSettings ProjectSettings::decode(const QByteArray &bytes)
{
    const QJsonObject object = json::parseObject(bytes);
    QList<RecProject> projects;
    // An absent list means no projects, but a listed element that is not an object fails the
    // decoding instead of being skipped.
    if (const std::optional<QJsonArray> listed = json::optionalArray(object, kProjects)) {
        for (const QJsonObject &project : json::requireObjectElements(*listed, kProjects))
            projects.append(RecProject::fromJson(project));
    }
    // An object without keys gives an empty prompt, the mode "auto", no projects and no active
    // project.
    return ProjectSettings {
        .globalSystemPrompt = json::optionalString(object, kGlobalSystemPrompt).value_or(QString()),
        .postProcessingMode = json::optionalString(object, kPostProcessingMode).value_or(QStringLiteral("auto")),
        .projects = projects,
        .activeProjectId = json::optionalString(object, kActiveProjectId),
    };
}
