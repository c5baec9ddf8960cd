// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QString>

class StartCheckGroup;

// Whether the storage that holds a file answers: one look at the file's status on the start
// checks' pool, whatever it finds (what the file holds is the checks' to judge). A look at a path
// still waiting for its storage is joined, not repeated: storage that stopped answering holds one
// thread per file, however many starts ask about it.
namespace storage_probe {

// Ends once the storage holding `path` answered; the look is one of `checks`. Any thread.
QFuture<void> answered(const QString &path, StartCheckGroup &checks);

} // namespace storage_probe
