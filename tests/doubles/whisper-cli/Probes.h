// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// What the stand-in sees of the process it runs in.
QStringList environmentVariables();
QString currentFolder();
QJsonArray openDescriptors(); // ascending, without the one used to list them

// Tries to reach a network. Each entry is 0 when the attempt succeeded, else the errno it ended
// with: "inet", "inet6" and "unix" make a socket of that family, "socketpair" a Unix socket pair,
// "ioUring" an io_uring instance; with `request` holding "tcpPort", "tcpConnect" connects to that
// loopback port, and with "unixSocket", "unixConnect" connects to that file-system socket.
QJsonObject probeNetwork(const QJsonObject &request);
