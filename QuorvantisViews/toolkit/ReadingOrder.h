// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

class QWidget;

// Puts `shown`, children of one widget, in that order among its children. A screen reader reads a
// widget's children in the order they were made, and a list that makes its rows as they scroll
// into view makes them out of order. Nothing moves when the order is right already.
void keepReadingOrder(const QList<QWidget *> &shown);
