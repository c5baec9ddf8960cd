// SPDX-License-Identifier: GPL-3.0-or-later
#include "NewSessionLaunch.h"

#include "CStringList.h"

#include <QFile>

#include <fcntl.h>
#include <spawn.h>

// Builds the argument vector, describes the child's session and descriptors in two spawn objects,
// and frees both whether or not the spawn worked.
extern char **environ;

std::optional<pid_t> startInNewSession(const QString &program, const QStringList &arguments)
{
    CStringList argv;
    argv.append(QFile::encodeName(program));
    for (const QString &argument : arguments)
        argv.append(argument.toLocal8Bit());

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    // The file actions exist by now, so this failure has to release them.
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    pid_t child = -1;
    const QByteArray path = QFile::encodeName(program);
    // The flag makes the child a session leader; closing from 3 upwards spares 0, 1 and 2.
    const bool prepared = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID) == 0
        && posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0
        && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    // posix_spawn does not search PATH, so a bare program name is looked up in the current folder.
    const bool started = prepared && posix_spawn(&child, path.constData(), &actions, &attributes, argv.pointers(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return std::nullopt;
    return child;
}
