// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SandboxedProcessLauncher.h>

// Starts programs through our own launcher program (quorvantis-sandbox-launcher), spawned with
// posix_spawn as the leader of a new session and process group. The launcher puts up the walls and execs the
// program in place, so the program keeps its process id; a status pipe on its descriptor 3 tells
// a failed set-up or exec apart from any exit code of the program; a lifeline on its descriptor 4
// ends the run when this process ends (SandboxLifeline.h). The program may change nothing
// outside its working folder and the launcher's shared writable folders.
class PosixSpawnSandboxLauncher final : public SandboxedProcessLauncher {
public:
    // The launcher installed beside the running executable, in ../libexec/quorvantis.
    static QString installedLauncherPath();

    // `sharedWritableFolders`: folders every program started may change besides its own working
    // folder (the application gives none; tests give one for the recognizer stand-in's reports).
    explicit PosixSpawnSandboxLauncher(QString launcherPath = installedLauncherPath(),
                                       QStringList sharedWritableFolders = {});

    bool isAvailable() const override;
    SandboxedStart start(const SandboxedCommand &command) override;

private:
    QString m_launcherPath;
    QStringList m_sharedWritableFolders;
};
