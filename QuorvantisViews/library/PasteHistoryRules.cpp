// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteHistoryRules.h"

#include <QuorvantisProduct/model/AutoSubmitSettings.h>
#include <QuorvantisViews/toolkit/DayLabel.h>

// Turns a receipt, a clock and the locale into the strings and choices the history views show. No
// function keeps state, so the same arguments give the same result. pasteTimeExamples repeats the
// literals of pasteTime and shares its two format helpers, so new wording in one has to be carried
// over to the other.
QString pasteTime(const QDateTime &date, const QDateTime &now, const QTimeZone &zone, const QLocale &locale)
{
    const double seconds = double(date.msecsTo(now)) / 1000.0;
    if (seconds < 60)
        return QStringLiteral("Just now");
    // Elapsed time is tested before the calendar, so a paste at 23:50 seen at 00:10 reads "20 min
    // ago", not "Yesterday". The cast drops the fraction: 119 seconds give 1 and 3599 give 59.
    if (seconds < 3600)
        return QString::number(qint64(seconds / 60)) + QStringLiteral(" min ago");
    // Both moments are moved to the same zone first, since the day comparisons below depend on
    // where midnight falls.
    const QDateTime local = date.toTimeZone(zone);
    const QDate today = now.toTimeZone(zone).date();
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Yesterday");
    if (local.date() == today)
        return locale.toString(local.time(), shortTimeFormat(locale));
    return locale.toString(local, shortDateTimeFormat(locale));
}

QStringList pasteTimeExamples(const QLocale &locale)
{
    const QDateTime late(QDate(2000, 12, 28), QTime(23, 58));
    return { QStringLiteral("Just now"), QStringLiteral("59 min ago"), QStringLiteral("Yesterday"),
             locale.toString(late.time(), shortTimeFormat(locale)), locale.toString(late, shortDateTimeFormat(locale)) };
}

QString pasteDateTime(const QDateTime &date, const QTimeZone &zone, const QLocale &locale)
{
    return locale.toString(date.toTimeZone(zone), shortDateTimeFormat(locale));
}

QString pasteDestinationSymbol(const QString &destination)
{
    if (destination == QLatin1String("Notes"))
        return QStringLiteral("note.text");
    if (destination == QLatin1String("Mail"))
        return QStringLiteral("envelope");
    return QStringLiteral("macwindow");
}

std::optional<QString> pasteIconId(const PasteReceipt &receipt)
{
    if (!receipt.bundleIdentifier || !AutoSubmitSettings::validBundleIdentifier(*receipt.bundleIdentifier))
        return std::nullopt;
    return receipt.bundleIdentifier;
}

QString pasteDestinationHelp(const PasteReceipt &receipt)
{
    if (!receipt.context)
        return receipt.destination;
    return receipt.destination + QStringLiteral(" \u2014 ") + *receipt.context;
}

QString pasteStatusName(const PasteDeliveryPresentation &presentation)
{
    return presentation.title + QStringLiteral(". ") + presentation.detail;
}

bool clearsHistory(bool isAccountTransitioning, std::optional<quint64> clearGeneration, quint64 currentGeneration)
{
    // Without a captured generation the optional equals no number, so the answer is false.
    return !isAccountTransitioning && clearGeneration == currentGeneration;
}
