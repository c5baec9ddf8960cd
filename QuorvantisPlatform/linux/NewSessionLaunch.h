// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

// Starts `program` with `arguments` detached from this process: the leader of a session of its
// own (no terminal, no signals for our process group), standard input from /dev/null, no
// descriptor of ours but the standard output and error, our environment. The process identifier,
// or nothing when it could not start. The caller need not wait for it: a process that ends soon
// after is left to be reaped by whoever inherits it.
std::optional<pid_t> startInNewSession(const QString &program, const QStringList &arguments);
