// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecProject.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The whole projects.json document of the standalone mode.
struct ProjectSettings {
    QString globalSystemPrompt {};
    // A PostProcessingMode raw value; any other text is kept and written back as it is.
    QString postProcessingMode = QStringLiteral("auto");
    QList<RecProject> projects {}; // in list order, which matching walks
    std::optional<QString> activeProjectId {}; // need not name a listed project

    // One compact JSON object; "activeProjectId" only when set.
    QByteArray encoded() const;
    // Missing or null keys read as their defaults; a project without "id" or "name", a value of
    // the wrong type or text that is no JSON object fails the whole. Throws JsonError.
    static ProjectSettings decode(const QByteArray &bytes);

    bool operator==(const ProjectSettings &) const = default;
};
