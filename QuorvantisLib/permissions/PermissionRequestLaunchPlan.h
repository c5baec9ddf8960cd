// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How one launch of the application behaves, read from its arguments: a permission-request run
// that asks for the permissions and ends, a runtime smoke run with its mode and three paths, or a
// run that shows only the menu-bar item; and which parts of the application it sets up.
struct PermissionRequestLaunchPlan {
    // Every element is searched, the first included, so the list may start with the program path.
    // A flag counts only as a whole, exact element; an option's value is the element after its
    // first occurrence, whatever it looks like.
    explicit PermissionRequestLaunchPlan(const QStringList &arguments);

    bool isHelper = false;
    bool opensPermissionSettings = false;
    std::optional<QString> runtimeSmokeMode;
    std::optional<QString> runtimeSmokeOutputPath;
    std::optional<QString> runtimeSmokeAcknowledgementPath;
    std::optional<QString> runtimeSmokeCompletionPath;
    bool isBarOnly = false;

    bool isRuntimeSmoke() const { return runtimeSmokeMode.has_value(); }
    bool installsGlobalHandlers() const { return !isHelper && !isRuntimeSmoke(); }
    bool declaresWindow() const { return !isHelper && !isBarOnly; }
    bool declaresMainWindow() const { return !isHelper && !isRuntimeSmoke() && !isBarOnly; }
    // A smoke run decides by its mode alone, even in a permission-request run.
    bool declaresMenuBar() const { return isRuntimeSmoke() ? *runtimeSmokeMode == u"normal" : !isHelper; }
    bool terminatesAfterHandling() const { return isHelper; }
    bool requestsAccessibilityPrompt() const { return isHelper && !isRuntimeSmoke(); }

    bool operator==(const PermissionRequestLaunchPlan &) const = default;
};
