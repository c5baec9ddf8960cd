// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/toolkit/DayLabel.h>

#include <gtest/gtest.h>

namespace DayLabelTest {
// Checks day labels against a fixed moment, time zone and locale, all passed in, so the results do
// not depend on the machine's clock or settings. The choice goes by calendar day and not by hours
// elapsed: 00:00 on March 5 is 24.5 hours before now and still Yesterday, while one minute earlier
// gets a date. The second test covers the date format alone.
TEST(DayLabelTest, NamesTodayAndYesterdayByTheLocalCalendarAndOlderDaysByDate)
{
    const QTimeZone newYork("America/New_York");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // 00:30 on March 6 in New York, already 05:30 in UTC.
    const QDateTime now(QDate(2026, 3, 6), QTime(0, 30), newYork);
    const struct {
        QDateTime date;
        QString label;
    } cases[] = {
        { QDateTime(QDate(2026, 3, 6), QTime(0, 0), newYork), QStringLiteral("Today") },
        { QDateTime(QDate(2026, 3, 5), QTime(23, 59), newYork), QStringLiteral("Yesterday") },
        // 03:00 UTC on March 6 is still March 5 in New York.
        { QDateTime(QDate(2026, 3, 6), QTime(3, 0), QTimeZone::utc()), QStringLiteral("Yesterday") },
        { QDateTime(QDate(2026, 3, 5), QTime(0, 0), newYork), QStringLiteral("Yesterday") },
        { QDateTime(QDate(2026, 3, 4), QTime(23, 59), newYork), QStringLiteral("Mar 4, 2026") },
        { QDateTime(QDate(2025, 12, 31), QTime(12, 0), newYork), QStringLiteral("Dec 31, 2025") },
    };
    for (const auto &entry : cases)
        EXPECT_EQ(dayLabel(entry.date, now, newYork, english), entry.label) << entry.date.toString().toStdString();
}

TEST(DayLabelTest, AbbreviatesTheMonthInTheLocalesDateOrder)
{
    const QDate day(2026, 3, 4);
    // One day goes through three locales, so the order, the punctuation and the month's name must
    // all come from the locale.
    const struct {
        QLocale locale;
        QString label;
    } cases[] = {
        { QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Mar 4, 2026") },
        { QLocale(QLocale::English, QLocale::UnitedKingdom), QStringLiteral("4 Mar 2026") },
        { QLocale(QLocale::German, QLocale::Germany), QStringLiteral("4. März 2026") },
    };
    for (const auto &entry : cases) {
        const QString label = entry.locale.toString(day, abbreviatedDateFormat(entry.locale));
        // The message adds the locale's long format, to show what the abbreviated one can be
        // compared with.
        EXPECT_EQ(label, entry.label) << entry.locale.name().toStdString() << " from "
                                      << entry.locale.dateFormat(QLocale::LongFormat).toStdString();
    }
}
}
