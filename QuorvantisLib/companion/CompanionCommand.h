// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class BundleInfo;

namespace CLIRunner {
// The resolved companion: the executable's absolute path and the arguments that go before the
// caller's (the program's name when it is reached through /usr/bin/env).
struct Command {
    QString executable {};
    QStringList arguments {};

    bool operator==(const Command &) const = default;
};

// The companion packaged in the application's helper folder when the application is installed,
// whether or not the file is there; else "<home>/.bun/bin/quorvantis" when that exists; else
// "quorvantis" through /usr/bin/env.
Command resolveCommand(const QString &home, const BundleInfo &bundle);
}
