// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

class QObject;

// Runs `open`, which shows a modal dialog or a chooser and waits for its answer, on a later turn of
// the event loop, so that the press that asked for it is answered first: a screen reader's or an
// automation tool's action returns at once instead of when the dialog closes, and no click or key
// handler holds an event loop of its own. While one is asked for or open, the application starts
// no other: an assistive tool's press reaches a button under a modal dialog, and would open a
// second one. Nothing runs when `context` is gone by then.
void startModalLater(QObject &context, std::function<void()> open);
