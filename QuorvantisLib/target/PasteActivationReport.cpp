// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteActivationReport.h"

#include <QuorvantisFoundation/RawValues.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace {
// Renders the end of an activation phase as one log line, and maps attempts to text and back
// through a single table. The line joins the attempt's text, the failure's text or "ready", and
// the time cut to whole milliseconds.
constexpr RawValueTable<PasteActivationAttempt, 4> kPasteActivationReportRawValues { {
    { PasteActivationAttempt::notAttempted, "notAttempted" },
    { PasteActivationAttempt::alreadyFrontmost, "alreadyFrontmost" },
    { PasteActivationAttempt::accepted, "accepted" },
    { PasteActivationAttempt::rejected, "rejected" },
} };

// Whole milliseconds, truncated; what cannot be a time span prints 0, and a span too long for
// the field prints the largest number it holds.
qint64 wholeMilliseconds(DeliveryTime elapsed)
{
    const double milliseconds = elapsed.count() * 1000.0;
    // Written as a negation because a comparison with not-a-number is false; `milliseconds <= 0`
    // would let it reach the cast.
    if (!(milliseconds > 0))
        return 0;
    // A double beyond the qint64 range, about 9.22e18, has no defined conversion, so the limit
    // sits just below it. Infinity ends here too.
    if (milliseconds >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return qint64(std::trunc(milliseconds));
}
}

QString toString(PasteActivationAttempt attempt)
{
    return rawValueOf(kPasteActivationReportRawValues, attempt);
}

std::optional<PasteActivationAttempt> pasteActivationAttemptFromString(const QString &rawValue)
{
    return valueOfRaw(kPasteActivationReportRawValues, rawValue);
}

QString PasteActivationReport::logLine() const
{
    // An accepted request that timed out after 1.5 s gives "paste activation request=accepted
    // readiness=timedOut elapsed_ms=1500".
    return QStringLiteral("paste activation request=") + toString(attempt) + QStringLiteral(" readiness=")
        + (failure ? toString(*failure) : QStringLiteral("ready")) + QStringLiteral(" elapsed_ms=")
        + QString::number(wholeMilliseconds(elapsed));
}
