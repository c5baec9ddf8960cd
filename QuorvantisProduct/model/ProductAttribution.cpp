// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductAttribution.h"

#include <QFontDatabase>
#include <QPalette>

namespace {
const QString kShortName = QStringLiteral("Tavro");
const QString kWebsite = QStringLiteral("https://tavro.com/");
}

namespace ProductAttribution {

QString legalHolder()
{
    return QStringLiteral("Tavro Labs Ltd.");
}

QString descriptor()
{
    return QStringLiteral("Quorvantis is a product of %1.").arg(kShortName);
}

QString licence()
{
    return QStringLiteral("Free software under the GNU General Public License, version 3 or later; it comes with no warranty.");
}

QString line(const QDateTime &date)
{
    // QDate counts Gregorian years whatever the locale; QString::number writes ASCII digits.
    const int year = date.toLocalTime().date().year();
    // This form of arg() fills all four places in one pass, so a "%1" inside an inserted text
    // would stay as it is.
    return QStringLiteral("\u00A9 %1 %2 %3 %4").arg(QString::number(year), legalHolder(), licence(), descriptor());
}

QString aboutCredits(const QDateTime &date, const QPalette &palette)
{
    const QString text = line(date);
    // The legal holder's name begins with the short name too. Searching from the descriptor
    // onwards puts the link on the later occurrence, not on the holder.
    const qsizetype descriptorStart = text.lastIndexOf(descriptor());
    const qsizetype nameStart = text.indexOf(kShortName, descriptorStart);
    const qsizetype nameEnd = nameStart + kShortName.size();

    const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QString colour = palette.color(QPalette::WindowText).name();
    // The text before, inside and after the link is escaped piece by piece, so that the anchor's
    // own markup survives.
    return QStringLiteral("<span style=\"font-family:'%1'; font-size:13px; color:%2;\">%3<a href=\"%4\">%5</a>%6</span>")
        .arg(family.toHtmlEscaped(), colour, text.left(nameStart).toHtmlEscaped(), kWebsite,
             kShortName.toHtmlEscaped(), text.mid(nameEnd).toHtmlEscaped());
}

}
