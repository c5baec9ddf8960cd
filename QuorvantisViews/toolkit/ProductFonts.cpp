// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <algorithm>

// Makes fonts from the application's own font and finds one whose digits line up.
// monospacedDigitFont measures the ten digits and passes their widths to chooseDigitFont, which
// decides from the numbers alone and needs no font. The application's font is read at each call,
// so a font made earlier does not follow a later change.
QFont productFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

DigitFont chooseDigitFont(const std::array<qreal, 10> &digitAdvances)
{
    // The widths are floating-point numbers, so they are compared with a tolerance, each against
    // the width of digit 0.
    const bool shared = std::all_of(digitAdvances.begin(), digitAdvances.end(),
        [&](qreal advance) { return qFuzzyCompare(advance, digitAdvances.front()); });
    return shared ? DigitFont::uiFont : DigitFont::fixedFont;
}

QFont monospacedDigitFont(const QFont &font)
{
    const QFontMetricsF metrics(font);
    std::array<qreal, 10> advances {};
    for (int digit = 0; digit < 10; ++digit)
        advances[size_t(digit)] = metrics.horizontalAdvance(QChar(u'0' + digit));
    if (chooseDigitFont(advances) == DigitFont::uiFont)
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pixelSize() is -1 for a font sized in points; QFontInfo then gives the size in pixels that
    // it resolves to.
    fixed.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize());
    fixed.setWeight(font.weight());
    return fixed;
}
