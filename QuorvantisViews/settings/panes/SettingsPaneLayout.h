// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

class QWidget;

// What the settings panes share in their layout.
namespace SettingsPaneLayout {
// Between the groups of a pane.
inline constexpr int groupSpacing = 24;
// Each row pads itself.
inline constexpr int rowPadding = 14;
}

// The content of a settings group: `rows` one under the other, without spacing, in a new widget.
QWidget *settingsRows(const QList<QWidget *> &rows);
