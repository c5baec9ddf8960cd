// SPDX-License-Identifier: GPL-3.0-or-later
#include "Iso8601.h"

#include <QRegularExpression>

// Converts between date-times and internet date-time text, with UTC as the result both ways.
// Parsing first matches the whole text against a pattern, then checks the ranges the pattern
// leaves open, and last applies the offset, so text that fails a step gives nullopt and is not
// shifted to a nearby date.
QString formatIso8601(const QDateTime &dateTime, FractionalSeconds fraction)
{
    return dateTime.toUTC().toString(fraction == FractionalSeconds::With ? Qt::ISODateWithMs : Qt::ISODate);
}

std::optional<QDateTime> parseIso8601(QStringView text, FractionalSeconds fraction)
{
    // Anchored to the whole text: a plain "$" would also match before a final line feed.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:(Z)|([+-])(\d{2}):(\d{2})))")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool hasFraction = match.hasCaptured(7);
    if (hasFraction != (fraction == FractionalSeconds::With))
        return std::nullopt;

    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const int hour = number(4), minute = number(5), second = number(6);
    // February 30 fits the pattern and is refused here, as is a leap second written as 60.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Padded, then cut without rounding: "5" gives 500 and "123987" gives 123.
    const int millisecond = hasFraction ? match.captured(7).leftJustified(3, u'0').left(3).toInt() : 0;

    int offsetSeconds = 0;
    if (!match.hasCaptured(8)) {
        const int offsetHours = number(10), offsetMinutes = number(11);
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // Seconds ahead of UTC: "-05:30" gives -19800, so toUTC() adds five and a half hours.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (match.capturedView(9) == u"-" ? -1 : 1);
    }
    const QDateTime local(date, QTime(hour, minute, second, millisecond), Qt::OffsetFromUTC, offsetSeconds);
    return local.toUTC();
}
