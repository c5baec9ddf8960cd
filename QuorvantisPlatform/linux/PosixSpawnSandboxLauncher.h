// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SandboxedProcessLauncher.h>

// Starts programs through our own launcher program (quorvantis-sandbox-launcher), spawned with
// posix_spawn as the leader of a new session and process group. The launcher puts up the walls and execs the
// program in place, so the program keeps its process id; a status pipe on its descriptor 3 tells
// a failed set-up or exec apart from any exit code of the program.
class PosixSpawnSandboxLauncher final : public SandboxedProcessLauncher {
public:
    // The launcher installed beside the running executable, in ../libexec/quorvantis.
    static QString installedLauncherPath();

    explicit PosixSpawnSandboxLauncher(QString launcherPath = installedLauncherPath());

    bool isAvailable() const override;
    SandboxedStart start(const SandboxedCommand &command) override;

private:
    QString m_launcherPath;
};
