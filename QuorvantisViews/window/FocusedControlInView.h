// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Keeps the control that has the keyboard inside what its window shows: when the focus moves (by
// Tab, a shortcut, or a page that gives it to its first control), every scroll area around the
// control scrolls, the innermost first, until the whole control is in view, so that a page's
// scroll area inside the window's (which scrolls at large text) is brought into view too. A scroll
// area's own scrolling to the control after Tab, outermost first, then finds it in view already.
// Watches the whole application while it lives. Main thread only.
class FocusedControlInView final : public QObject {
    Q_OBJECT

public:
    FocusedControlInView();
};
