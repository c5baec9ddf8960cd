// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QPalette>
#include <QString>

// The copyright line of the application and the credits of its About dialog.
namespace ProductAttribution {

// The maker's legal name.
QString legalHolder();
// One sentence presenting the application as a product of the maker, by the maker's short name.
QString descriptor();

// The terms the application is distributed under (the LICENSE file), in one sentence.
QString licence();

// "© <year> <legal holder> <licence> <descriptor>", the year of `date` in the
// Gregorian calendar as plain digits, whatever the user's locale.
QString line(const QDateTime &date);

// `line(date)` as rich text for the About dialog: the system font at 13 px in the colour labels
// of `palette` are drawn in, the maker's short name inside the descriptor linked to the maker's
// website.
QString aboutCredits(const QDateTime &date, const QPalette &palette);

}
