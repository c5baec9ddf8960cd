// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace CLIRunner {
// The two ends of one capture pipe: the child writes into `write`, the parent drains `read`.
struct CapturePipeEnds {
    int write = -1;
    int read = -1;
};

struct SpawnRequest {
    QString executable {}; // used as given: no search of PATH
    QStringList arguments {}; // after the executable
    std::optional<QProcessEnvironment> environment {}; // none: this process's own
    CapturePipeEnds standardOutput {};
    CapturePipeEnds standardError {};
};

// Starts the child as the leader of a new process group whose id is its pid, with SIGTERM at its
// default action, no signal blocked, and exactly three descriptors: 0 as this process has it
// (inherited when open and not close-on-exec, closed otherwise), 1 the standard-output pipe and 2
// the standard-error pipe. Returns its pid; throws PosixError naming the step that failed.
pid_t spawnProcessGroup(const SpawnRequest &request);

// `descriptor` itself unless it is 1 or 2; then a close-on-exec duplicate numbered 3 or higher,
// recorded in `duplicates` for the caller to close. Throws PosixError.
int nonStandardDescriptor(int descriptor, std::vector<int> &duplicates);

// Throws PosixError "Failed to <operation>: <the system's text>" unless `code` is 0.
void checkPOSIX(int code, const QString &operation);
}
