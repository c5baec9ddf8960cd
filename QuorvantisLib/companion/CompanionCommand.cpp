// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompanionCommand.h"

#include <QuorvantisPlatform/BundleInfo.h>

#include <QFileInfo>

namespace CLIRunner {
Command resolveCommand(const QString &home, const BundleInfo &bundle)
{
    const QString programName = QStringLiteral("quorvantis");
    // An installed application runs its own companion and no other: a missing one is a launch
    // failure, never a reason to run whatever else is found.
    if (const std::optional<QString> helpers = bundle.helperDirectory())
        return { *helpers + u'/' + programName, {} };
    const QString userInstalled = home + QStringLiteral("/.bun/bin/") + programName;
    if (QFileInfo::exists(userInstalled))
        return { userInstalled, {} };
    return { QStringLiteral("/usr/bin/env"), { programName } };
}
}
