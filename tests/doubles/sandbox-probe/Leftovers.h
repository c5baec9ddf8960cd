// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>

// Processes the probe leaves behind when it ends, as a taken-over recognizer would, to outlive its
// run and reach the user's files when the run folder is removed:
// - one that tries to leave the probe's process group ("setsid", "setpgid": 0 or the errno) and
//   then waits for ever;
// - one that keeps exchanging a folder of the working folder ("swap", with a file in it) and a
//   symbolic link to `outside` ("link") with renameat2(RENAME_EXCHANGE), for ever.
// "survivors" lists their process ids. It also keeps a copy of the run's audio where its folder's
// removal would not reach it: "kept", a folder of mode 0300, with "input.wav" and "locked", a
// folder of mode 0, in it ("keptCopy": 0 or the errno).
QJsonObject leaveProcessesBehind(const QByteArray &outside);
