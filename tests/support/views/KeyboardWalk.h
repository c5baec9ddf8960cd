// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

class QWidget;

// The widgets Tab moves the focus through in `window`, from its first focus (the focused widget,
// else the first tab stop) until the focus comes back to it; at most `limit` presses. The window is
// shown and made active first. Tab is sent as the key press a person makes.
QList<QWidget *> tabStops(QWidget &window, int limit = 200);

// The accessible name of a widget, as a screen reader reads it.
QString accessibleName(QWidget &widget);

// Tab from the first focus reaches `names` in this order and comes back round to the first.
testing::AssertionResult walksInOrder(QWidget &window, const QStringList &names);
