// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What started the current capture. The session driver always starts with `manual`; the other two
// come from the engine's own triggers when it runs standalone.
enum class RecordingTrigger { manual, fnKey, keyboardShortcut };

// The case name, as log lines print it.
QString toString(RecordingTrigger trigger);
