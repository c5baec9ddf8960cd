// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

// The insets both modes of the sidebar share: texts 18 px from the edges, rows 8 px.
inline constexpr int sidebarTextInset = 18;
inline constexpr int sidebarRowInset = 8;

// Adds `widget` to `column` inside a container padded by `padding`; hiding the container hides both.
QWidget *addPadded(QVBoxLayout &column, QWidget *widget, QMargins padding);

// A section heading: 11 px, the secondary colour.
QLabel *sidebarHeading(const QString &text);
