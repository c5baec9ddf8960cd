// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

#include <array>

// The system's UI font at a size in pixels (one per point of the design) and a design weight.
QFont productFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// Which font draws digits that line up (a running timer, durations): the UI font when its ten
// digits share one advance, else the system's fixed-width font. Qt 6.4 cannot switch on a font's
// tabular figures.
enum class DigitFont { uiFont, fixedFont };
DigitFont chooseDigitFont(const std::array<qreal, 10> &digitAdvances);

// `font` itself when its digits line up, else the fixed-width font at its pixel size and weight.
QFont monospacedDigitFont(const QFont &font);
