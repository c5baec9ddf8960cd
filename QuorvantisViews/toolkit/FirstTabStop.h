// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// The first control inside `container` that Tab reaches: in the focus chain's order, shown as far
// as `container` goes, enabled and taking the focus by Tab. Null when it holds none.
QWidget *firstTabStop(const QWidget &container);
