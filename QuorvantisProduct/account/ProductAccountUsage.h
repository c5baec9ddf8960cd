// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QLocale>
#include <QString>

#include <optional>

// An account's cloud transcription allowance for the current period, as the hosted service reports
// it. Read from JSON, never written; the four times are milliseconds and need not add up.
struct ProductAccountUsage {
    std::optional<QString> planName {};   // as the service words it
    QString source;                       // "paid", "complimentary" or "none"
    std::optional<QString> periodEnd {};  // kept as received, never interpreted
    double allowanceMs = 0;
    double usedMs = 0;
    double reservedMs = 0;
    double remainingMs = 0;

    // Throws JsonError for a missing or null required member or one of the wrong type.
    static ProductAccountUsage fromJson(const QJsonObject &object);

    // The document unchanged when its source is known, its times finite, not negative, at most
    // 2^53 - 1 and the remaining time within the allowance, and its plan name at most 100
    // user-perceived characters; otherwise throws ProductError "Cloud usage is unavailable.".
    ProductAccountUsage validated() const;

    // "Free Local" without a cloud source, else the plan's name, else "Cloud access" or "Cloud".
    QString planLabel() const;
    // "No allowance", or the whole percentage left, e.g. "34% left".
    QString remainingLabel() const;
    // "1.5 of 60 minutes used." with the reserved minutes after it when there are any, the numbers
    // written for `locale`.
    QString detail(const QLocale &locale = QLocale::system()) const;

    bool operator==(const ProductAccountUsage &) const = default;
};
