// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductAccountUsage.h"

#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <algorithm>
#include <cmath>

namespace {

// Reads the usage document, checks it and words it for display. `fromJson` checks only presence
// and type; ranges and the source name are left to `validated`, which is a separate call. The
// label methods also work on a document that was never validated, so they guard their own
// arithmetic.
const QString kPlanName = QStringLiteral("planName");
const QString kSource = QStringLiteral("source");
const QString kPeriodEnd = QStringLiteral("periodEnd");
const QString kAllowanceMs = QStringLiteral("allowanceMs");
const QString kUsedMs = QStringLiteral("usedMs");
const QString kReservedMs = QStringLiteral("reservedMs");
const QString kRemainingMs = QStringLiteral("remainingMs");

const QString kPaid = QStringLiteral("paid");
const QString kComplimentary = QStringLiteral("complimentary");
const QString kNone = QStringLiteral("none");

// Up to this limit a double holds every whole number exactly; above it, neighbouring millisecond
// counts can merge.
constexpr double kLargestExactInteger = 9'007'199'254'740'991.0; // 2^53 - 1
constexpr qsizetype kMaximumPlanNameCharacters = 100;
constexpr double kMillisecondsPerMinute = 60'000.0;

bool validTime(double milliseconds)
{
    return std::isfinite(milliseconds) && milliseconds >= 0 && milliseconds <= kLargestExactInteger;
}

// Rounded to a tenth; a whole number is written without a fraction.
QString minutes(double milliseconds, const QLocale &locale)
{
    // 90,500 ms is 1.508 minutes, rounds to 15 tenths and gives 1.5. Adding 0.0 turns a negative
    // zero, left by rounding a tiny negative time, into plain zero.
    const double tenths = std::round(milliseconds / kMillisecondsPerMinute * 10) / 10 + 0.0;
    return locale.toString(tenths, 'f', tenths == std::trunc(tenths) ? 0 : 1);
}

}

ProductAccountUsage ProductAccountUsage::fromJson(const QJsonObject &object)
{
    return ProductAccountUsage {
        .planName = json::optionalString(object, kPlanName),
        .source = json::requireString(object, kSource),
        .periodEnd = json::optionalString(object, kPeriodEnd),
        .allowanceMs = json::requireDouble(object, kAllowanceMs),
        .usedMs = json::requireDouble(object, kUsedMs),
        .reservedMs = json::requireDouble(object, kReservedMs),
        .remainingMs = json::requireDouble(object, kRemainingMs),
    };
}

ProductAccountUsage ProductAccountUsage::validated() const
{
    // Only the remaining time is held against the allowance; used or reserved time may exceed it.
    const bool valid = (source == kPaid || source == kComplimentary || source == kNone) && validTime(allowanceMs)
        && validTime(usedMs) && validTime(reservedMs) && validTime(remainingMs) && remainingMs <= allowanceMs
        && !(planName && exceedsGraphemeCount(*planName, kMaximumPlanNameCharacters));
    if (!valid)
        throw ProductError(QStringLiteral("Cloud usage is unavailable."));
    return *this;
}

QString ProductAccountUsage::planLabel() const
{
    // The source decides first: with "none", a plan name in the document is ignored.
    if (source == kNone)
        return QStringLiteral("Free Local");
    if (planName) {
        const QString trimmed = trimmedOfUnicodeWhiteSpace(*planName);
        // A name made only of white space counts as missing and falls through to the generic
        // labels.
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (source == kComplimentary)
        return QStringLiteral("Cloud access");
    return QStringLiteral("Cloud");
}

QString ProductAccountUsage::remainingLabel() const
{
    // Written as a negation so that NaN also ends here, as well as zero and negative allowances.
    if (!(allowanceMs > 0))
        return QStringLiteral("No allowance");
    // Rounds down so that the label does not overstate what is left: 3,599,999 of 3,600,000 ms
    // shows 99%, and 1 ms shows 0%.
    const double percent = std::floor(remainingMs / allowanceMs * 100);
    // NaN must be caught before the cast, because converting it to int is undefined. The clamp
    // covers a remaining time below zero or above the allowance.
    const int clamped = std::isnan(percent) ? 0 : int(std::clamp(percent, 0.0, 100.0));
    return QStringLiteral("%1% left").arg(clamped);
}

QString ProductAccountUsage::detail(const QLocale &locale) const
{
    QString text = QStringLiteral("%1 of %2 minutes used").arg(minutes(usedMs, locale), minutes(allowanceMs, locale));
    if (reservedMs > 0)
        return text + QStringLiteral(". %1 minutes reserved for active recordings.").arg(minutes(reservedMs, locale));
    return text + u'.';
}
