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

// Reserves `bytes` of the file `output`'s blocks without growing it (fallocate with
// FALLOC_FL_KEEP_SIZE: "reserveRefusal", the errno or 0), then through posix_fallocate, which
// writes where the file system offers no reservation ("fallbackRefusal", its error or 0).
QJsonObject reserveBlocks(const QByteArray &output, qint64 bytes);

// Takes what the kernel counts per user, each at most `most` times, holding what it took:
// signals queued to the probe ("queuedSignals", "signalRefusal"), nested user namespaces
// ("userNamespaces", "namespaceRefusal"; "cloneNamespace" makes a child in one), and watches of
// an epoll instance ("epollWatches", "epollRefusal").
QJsonObject takeKernelCounts(int most);
