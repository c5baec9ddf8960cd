// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLocalIntegration/models/LocalModelDownload.h>
#include <QuorvantisLocalIntegration/models/LocalModelSelectionCheck.h>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the local model section shows, as plain functions of the preferences, the selection
// check's answer and the catalog, so that they are tested without a window.
namespace localModelSetup {

// What a model's row offers at its trailing edge.
enum class RowAction { download, checking, selected, repair };

// Whether `localModelPath` names the file the installer stores `model` under.
bool isSelected(const LocalModelDownload &model, const QString &localModelPath);
// The first catalog model `localModelPath` names; none for an empty path or a file of the user's.
std::optional<LocalModelDownload> selectedModel(const QList<LocalModelDownload> &models, const QString &localModelPath);

RowAction rowAction(bool selected, LocalModelSelectionCheck::State checkState);
// The row's name for assistive technologies ("Download Fast model, 77.7 MB").
QString rowAccessibleName(RowAction action, const LocalModelDownload &model);
// The line under a model's name: its detail, size and languages.
QString modelDetail(const LocalModelDownload &model);

// "<received> of <total>", each as model sizes are shown.
QString progressText(qint64 received, qint64 total);

// The status line under the rows: the selected catalog model's check while it is not ready, else
// the description of the local setup (`describe`, which may throw a UserFacingError; absent:
// "Local model selected.").
QString setupDescription(std::optional<LocalModelSelectionCheck::State> selectedCheckState,
                         const std::function<QString()> &describe);

// The last path component of a path, as the custom model and runtime lines show it.
QString fileNameOf(const QString &path);

// The section's first line: an account still to sign in to is asked to, one signed in is not.
QString introduction(bool signedIn);
// The runtime line: the custom runtime's file name, else the build's own runtime when it ships one,
// else that none is chosen.
QString runtimeLine(const QString &localExecutablePath, bool includesLocalRuntime);

}
