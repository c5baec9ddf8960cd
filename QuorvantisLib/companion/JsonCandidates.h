// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace QuorvantisCLI {
// The JSON arrays and objects found in a companion run's output, in the order found.
struct JsonCandidates {
    QStringList texts {};
    // The search used up its budget of steps and ended early; `texts` holds what it found before.
    bool stoppedAtBudget = false;
};

// Scans the trimmed output for balanced brackets and braces, strings and their escapes taken into
// account, from each "[" or "{" on; a balanced span that parses as JSON is a candidate and the
// search goes on after it, one that does not balance is left and the search goes on from the
// character after its opening one. The search may take 64 steps per character of the output.
JsonCandidates jsonCandidates(const QString &output);
}
