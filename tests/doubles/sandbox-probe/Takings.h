// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>

// What a taken-over recognizer would take of the user's machine while it runs, in its working
// folder, each until the system refuses it.

// `depth` nested folders "n", the one halfway down of mode 0300, holding a copy of the run's audio
// at the bottom: 0, or the errno of the step that failed.
int nestFolders(int depth);

// Children that wait for ever, at most `most`: "forked" counts them, "forkRefusal" is the errno
// that ended them (0 when `most` were made).
QJsonObject forkUntilRefused(int most);

// Writes the file `output` until a write is refused ("outputBytes", "outputRefusal"), then new
// files of 16 MiB each until a write is refused, at most 1 GiB ("writtenBytes", "writeRefusal":
// the errno, 0 at the most).
QJsonObject writeUntilRefused(const QByteArray &output);
