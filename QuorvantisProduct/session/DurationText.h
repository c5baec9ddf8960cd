// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A duration in seconds as the views show it: "mm:ss" below an hour, "h:mm:ss" from an hour on.
// Truncated to whole seconds; a negative or non-finite value reads "00:00", and one beyond the
// range of whole seconds is held at its largest.
QString durationText(double seconds);
