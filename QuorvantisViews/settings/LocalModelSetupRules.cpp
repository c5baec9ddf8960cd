// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalModelSetupRules.h"

#include <QuorvantisFoundation/UserFacingError.h>

#include <QFileInfo>

namespace localModelSetup {

// Only the last path component counts: a file of the same name in another folder also matches, and
// nothing checks that the file exists. The empty-path test keeps "no model chosen" from matching
// whatever the installed name is.
bool isSelected(const LocalModelDownload &model, const QString &localModelPath)
{
    return !localModelPath.isEmpty() && fileNameOf(localModelPath) == model.installedName();
}

// List order decides if two models share an installed name. The result is a copy, so it does not
// depend on the list's lifetime.
std::optional<LocalModelDownload> selectedModel(const QList<LocalModelDownload> &models, const QString &localModelPath)
{
    for (const LocalModelDownload &model : models) {
        if (isSelected(model, localModelPath))
            return model;
    }
    return std::nullopt;
}

RowAction rowAction(bool selected, LocalModelSelectionCheck::State checkState)
{
    // The check's state describes the chosen model, so for the other rows it is ignored and they
    // offer a download.
    if (!selected)
        return RowAction::download;
    switch (checkState) {
    case LocalModelSelectionCheck::State::checking:
        return RowAction::checking;
    case LocalModelSelectionCheck::State::ready:
        return RowAction::selected;
    case LocalModelSelectionCheck::State::needsRepair:
        return RowAction::repair;
    }
    // Reached only for a state the switch does not name; it falls back to the indicator, which
    // offers no action.
    return RowAction::checking;
}

QString rowAccessibleName(RowAction action, const LocalModelDownload &model)
{
    switch (action) {
    case RowAction::download:
        // The two-argument `arg` fills both places in one pass, so a "%2" inside a model's name
        // would stay as it is.
        return QStringLiteral("Download %1 model, %2").arg(model.name, model.sizeLabel());
    case RowAction::checking:
        return QStringLiteral("Checking %1 model").arg(model.name);
    case RowAction::selected:
        return QStringLiteral("Selected");
    case RowAction::repair:
        return QStringLiteral("Download and repair %1 model, %2").arg(model.name, model.sizeLabel());
    }
    return {};
}

QString modelDetail(const LocalModelDownload &model)
{
    return QStringLiteral("%1 %2 \u00b7 Multilingual").arg(model.detail, model.sizeLabel());
}

QString progressText(qint64 received, qint64 total)
{
    return QStringLiteral("%1 of %2").arg(LocalModelDownload::formattedSize(received), LocalModelDownload::formattedSize(total));
}

// An empty optional equals neither state, so a custom file or no model goes straight on to
// `describe`, as a ready model does. While the check is running or asks for repair, `describe` is
// not called at all.
QString setupDescription(std::optional<LocalModelSelectionCheck::State> selectedCheckState,
                         const std::function<QString()> &describe)
{
    if (selectedCheckState == LocalModelSelectionCheck::State::checking)
        return QStringLiteral("Checking the selected model\u2026");
    if (selectedCheckState == LocalModelSelectionCheck::State::needsRepair)
        return QStringLiteral(
            "The selected model is missing or damaged. Repair downloads a verified copy; your recordings are kept.");
    if (!describe)
        return QStringLiteral("Local model selected.");
    try {
        return describe();
    } catch (const UserFacingError &error) {
        // Caught ahead of std::exception so that its own description is used; anything not derived
        // from either type passes on to the caller.
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

QString fileNameOf(const QString &path)
{
    // "/models/a.bin" gives "a.bin"; a path ending in a slash gives an empty string.
    return QFileInfo(path).fileName();
}

QString introduction(bool signedIn)
{
    if (signedIn)
        return QStringLiteral("Download a speech model once and record offline. No card required.");
    return QStringLiteral("Sign in to your free account, then download a speech model once and record offline. No "
                          "card required.");
}

QString runtimeLine(const QString &localExecutablePath, bool includesLocalRuntime)
{
    // A custom path wins even when the build has its own runtime.
    if (!localExecutablePath.isEmpty())
        return fileNameOf(localExecutablePath);
    return includesLocalRuntime ? QStringLiteral("Using the included local runtime")
                                : QStringLiteral("No local runtime chosen");
}

}
