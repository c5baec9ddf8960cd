// SPDX-License-Identifier: GPL-3.0-or-later
#include "DayLabel.h"

#include <QRegularExpression>

// Turns moments into day headings and derives date and time formats by trimming the locale's own
// patterns. Both moments are first moved to the same zone, so calendar days are compared, not
// spans of 24 hours.
QString dayLabel(const QDateTime &date, const QDateTime &now, const QTimeZone &zone, const QLocale &locale)
{
    const QDate day = date.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return locale.toString(day, abbreviatedDateFormat(locale));
}

QDate calendarDay(const QDateTime &moment, const QTimeZone &zone)
{
    return moment.toTimeZone(zone).date();
}

QString abbreviatedDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday ("dddd", or "ddd" in some locales) goes together with the separator after it; a
    // separator it leaves at either end goes too.
    static const QRegularExpression weekday(QStringLiteral("d{3,4}[,،\\s]*"));
    static const QRegularExpression edges(QStringLiteral("^[,،\\s]+|[,،\\s]+$"));
    // Edges go last, since removing the weekday can bare a separator: "yyyy MMMM d, dddd" becomes
    // "yyyy MMMM d, " and then "yyyy MMMM d". A day number "d" or "dd" is too short to match.
    format.remove(weekday).remove(edges);
    static const QRegularExpression monthName(QStringLiteral("M{4}"));
    return format.replace(monthName, QStringLiteral("MMM"));
}

namespace {
QString withoutSeconds(QString format)
{
    // The separator goes along with the seconds: "h:mm:ss AP" becomes "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[:.]?s{1,2}"));
    return format.remove(seconds);
}
}

QString shortTimeFormat(const QLocale &locale)
{
    return withoutSeconds(locale.timeFormat(QLocale::ShortFormat));
}

QString shortDateTimeFormat(const QLocale &locale)
{
    return withoutSeconds(locale.dateTimeFormat(QLocale::ShortFormat));
}
