// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// The heading of a day in the lists of the main window (the Library, the transcript page, the paste
// history), on the local calendar of `zone`: "Today" and "Yesterday" as seen at `now`, any other
// day the locale's date with an abbreviated month, the day and the year ("Mar 4, 2026").
QString dayLabel(const QDateTime &date, const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone(),
                 const QLocale &locale = QLocale());

// The calendar day in `zone` on which the moment falls: two moments are on the same day when theirs
// are equal.
QDate calendarDay(const QDateTime &moment, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The locale's date order with the month abbreviated and no weekday, as a QDateTime format: its long
// date format without the weekday and with "MMM" for the month name. Qt has no such style of its own.
QString abbreviatedDateFormat(const QLocale &locale);

// The locale's short time and short date-and-time formats, hours and minutes: a locale whose short
// format shows seconds (the C locale's "HH:mm:ss") loses them with the separator before them.
QString shortTimeFormat(const QLocale &locale);
QString shortDateTimeFormat(const QLocale &locale);
