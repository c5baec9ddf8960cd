// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace CLIRunner {
// What one finished child process left: both output streams, decoded as UTF-8 with replacement
// characters for invalid sequences, and its status: the exit code, or 128 plus the signal number
// when a signal ended it.
struct ProcessOutput {
    QString standardOutput {};
    QString standardError {};
    qint32 status = 0;

    bool operator==(const ProcessOutput &) const = default;
};
}
