// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FocusedTextRead.h"

#include <optional>

// Whether the target's focused field still shows what the paste verification saw.
enum class FieldReadiness { ready, unverified, changed };

// Compares the read that confirmed a paste with a read made now. A field that was never confirmed,
// or cannot be read now, is unverified; another element in focus, another value or another
// selection is a change.
FieldReadiness fieldReadiness(const std::optional<FocusedTextRead> &confirmingRead, const FocusedTextRead &current);
