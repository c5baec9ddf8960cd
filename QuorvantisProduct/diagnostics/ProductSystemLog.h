// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

// The product's lines in the system log: syslog at error level, opened once under the bundle
// identifier, each line "<category>: <text>". The writer is one seam that tests replace.
namespace ProductSystemLog {

using Sink = std::function<void(const QString &category, const QString &text)>;

// Writes one line. Any thread.
void error(const QString &category, const QString &text);

// Lines go to `sink` from now on; an empty sink puts syslog back. Returns the sink it replaced
// (empty for syslog).
Sink setSink(Sink sink);

} // namespace ProductSystemLog
