// SPDX-License-Identifier: GPL-3.0-or-later
#include "PermissionRequestLaunchPlan.h"

namespace {
// Reads the launch arguments once into the plan's fields, from which the plan derives its other
// answers. The option lookup yields nothing when the flag is absent or is the last element, so
// ["app", "--runtime-smoke"] leaves the mode unset.
std::optional<QString> optionValue(const QString &flag, const QStringList &arguments)
{
    const qsizetype index = arguments.indexOf(flag);
    if (index < 0 || index + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(index + 1);
}
}

// isHelper must stay declared before opensPermissionSettings, which reads it: members are
// initialized in declaration order.
PermissionRequestLaunchPlan::PermissionRequestLaunchPlan(const QStringList &arguments)
    : isHelper(arguments.contains(QStringLiteral("--request-permissions")))
    , opensPermissionSettings(isHelper && arguments.contains(QStringLiteral("--open-permission-settings")))
    , runtimeSmokeMode(optionValue(QStringLiteral("--runtime-smoke"), arguments))
    , runtimeSmokeOutputPath(optionValue(QStringLiteral("--runtime-smoke-output"), arguments))
    , runtimeSmokeAcknowledgementPath(optionValue(QStringLiteral("--runtime-smoke-ack"), arguments))
    , runtimeSmokeCompletionPath(optionValue(QStringLiteral("--runtime-smoke-completion"), arguments))
    , isBarOnly(arguments.contains(QStringLiteral("--bar-only")))
{
}
