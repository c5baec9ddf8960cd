// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/account/ProductAccountUsage.h>

#include <tests/support/ThrownError.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Checks how ProductAccountUsage is decoded from JSON, validated and turned into display text. The
// tests start from the consistent value of hourPlan or from a parsed document, change a copy and
// look at the outcome, while valid turns the throwing check into a bool. Decoding is tested for
// missing and mistyped fields, validation for ranges and permitted values, and the labels also for
// amounts that validation would refuse. No mutable state is shared, so the tests can run in any
// order.
constexpr double kLargest = 9'007'199'254'740'991.0;
// This is 2^53, one more than kLargest. Up to 2^53 - 1 a double keeps neighbouring integers apart,
// but 2^53 + 1 already rounds to 2^53, so the pair straddles the limit of exact whole numbers.
constexpr double kTooLarge = 9'007'199'254'740'992.0;

// The amounts agree with each other: 90,000 used plus 3,510,000 remaining gives the 3,600,000 ms
// of one hour. Keep this value valid, because the refused cases change one field and would
// otherwise fail for an unrelated reason.
ProductAccountUsage hourPlan()
{
    return ProductAccountUsage {
        .planName = QStringLiteral("Pro"),
        .source = QStringLiteral("paid"),
        .periodEnd = QStringLiteral("2026-12-31T00:00:00Z"),
        .allowanceMs = 3'600'000,
        .usedMs = 90'000,
        .reservedMs = 0,
        .remainingMs = 3'510'000,
    };
}

bool valid(const ProductAccountUsage &usage)
{
    // The value returned by validated() is dropped here, as only the exception matters. A refusal
    // with a different sentence fails the test even where the caller expects a refusal.
    const std::optional<QString> error = thrownDescription([&] { usage.validated(); });
    if (error) {
        EXPECT_EQ(*error, QStringLiteral("Cloud usage is unavailable."));
    }
    return !error;
}

TEST(ProductAccountUsage, DecodesTheServiceDocument)
{
    // A null planName and an absent periodEnd both have to decode to nullopt, the unknown key is
    // ignored, and the fraction in 1.5 survives.
    const QJsonObject document = QJsonDocument::fromJson(R"({"planName": null, "source": "complimentary",
        "allowanceMs": 3600000, "usedMs": 1.5, "reservedMs": 0, "remainingMs": 3599998.5, "extra": 1})").object();
    const ProductAccountUsage usage = ProductAccountUsage::fromJson(document);
    EXPECT_EQ(usage.planName, std::nullopt);
    EXPECT_EQ(usage.periodEnd, std::nullopt);
    EXPECT_EQ(usage.usedMs, 1.5);

    // Each broken document is a separate copy with one defect, so a throw can be traced to that
    // field. Amounts are required, unlike the two optional texts above.
    QJsonObject missing = document;
    missing.remove(QStringLiteral("remainingMs"));
    EXPECT_THROW(ProductAccountUsage::fromJson(missing), JsonError);
    // A number written as text is refused, not converted.
    QJsonObject textual = document;
    textual[QStringLiteral("usedMs")] = QStringLiteral("1");
    EXPECT_THROW(ProductAccountUsage::fromJson(textual), JsonError);
}

TEST(ProductAccountUsage, ValidationTable)
{
    using Field = double ProductAccountUsage::*;
    // Member pointers let one loop put the same boundary values through the four amounts.
    const Field fields[] { &ProductAccountUsage::allowanceMs, &ProductAccountUsage::usedMs,
        &ProductAccountUsage::reservedMs, &ProductAccountUsage::remainingMs };
    for (const Field field : fields) {
        ProductAccountUsage usage = hourPlan();
        // The allowance starts at the top of the range because remainingMs may not exceed it; with
        // a smaller one, kLargest would be refused there for the wrong reason.
        usage.allowanceMs = kLargest;
        usage.usedMs = usage.reservedMs = usage.remainingMs = 0;
        usage.*field = kLargest;
        EXPECT_TRUE(valid(usage));
        usage.*field = kTooLarge;
        EXPECT_FALSE(valid(usage));

        usage.allowanceMs = 0;
        // Negative zero compares equal to zero, so it passes where -1 does not.
        usage.*field = -0.0;
        EXPECT_TRUE(valid(usage));
        usage.*field = -1;
        EXPECT_FALSE(valid(usage));
        // NaN makes every ordered comparison false, so a check of the form "below zero or above
        // the limit" would let it through.
        usage.*field = std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE(valid(usage));
        usage.*field = std::numeric_limits<double>::infinity();
        EXPECT_FALSE(valid(usage));
    }

    // The second case has 90,000 used and the full 3,600,000 remaining, so the amounts need not
    // add up to the allowance. The emoji with its skin tone is two code points and four UTF-16
    // units, so 100 repeats have a QString size of 400 and still count as 100 characters.
    const std::vector<std::pair<const char *, std::function<void(ProductAccountUsage &)>>> cases {
        { "no allowance at all", [](ProductAccountUsage &usage) { usage.allowanceMs = usage.usedMs = usage.remainingMs = 0; } },
        { "remaining the whole allowance", [](ProductAccountUsage &usage) { usage.remainingMs = usage.allowanceMs; } },
        { "source none", [](ProductAccountUsage &usage) { usage.source = QStringLiteral("none"); } },
        { "100 characters", [](ProductAccountUsage &usage) { usage.planName = QString::fromUtf8("👍🏽").repeated(100); } },
        { "no plan name", [](ProductAccountUsage &usage) { usage.planName.reset(); } },
    };
    for (const auto &[name, change] : cases) {
        ProductAccountUsage usage = hourPlan();
        change(usage);
        EXPECT_TRUE(valid(usage)) << name;
        EXPECT_EQ(usage.validated(), usage) << name;
    }

    // Each entry is one step outside a rule: 3,600,001 remaining of 3,600,000, a source that
    // differs in case, an unlisted source, and one visible character over 100.
    const std::vector<std::pair<const char *, std::function<void(ProductAccountUsage &)>>> refused {
        { "remaining past the allowance", [](ProductAccountUsage &usage) { usage.remainingMs = usage.allowanceMs + 1; } },
        { "source None", [](ProductAccountUsage &usage) { usage.source = QStringLiteral("None"); } },
        { "source free", [](ProductAccountUsage &usage) { usage.source = QStringLiteral("free"); } },
        { "101 characters", [](ProductAccountUsage &usage) { usage.planName = QString::fromUtf8("👍🏽").repeated(101); } },
    };
    for (const auto &[name, change] : refused) {
        ProductAccountUsage usage = hourPlan();
        change(usage);
        EXPECT_FALSE(valid(usage)) << name;
    }
}

TEST(ProductAccountUsage, Labels)
{
    // A source of "none" wins over the plan name. Otherwise the name is trimmed, and a blank or
    // absent one falls back to a text chosen by source; the ideographic space U+3000 counts as
    // blank.
    const struct {
        const char *source;
        std::optional<QString> planName;
        const char *label;
    } plans[] {
        { "none", QStringLiteral("Pro"), "Free Local" },
        { "paid", QStringLiteral("  Pro Team \n"), "Pro Team" },
        { "paid", QStringLiteral(" \u3000 "), "Cloud" },
        { "complimentary", QStringLiteral("   "), "Cloud access" },
        { "complimentary", std::nullopt, "Cloud access" },
        { "paid", std::nullopt, "Cloud" },
    };
    for (const auto &plan : plans) {
        ProductAccountUsage usage = hourPlan();
        usage.source = QString::fromLatin1(plan.source);
        usage.planName = plan.planName;
        EXPECT_EQ(usage.planLabel(), QString::fromUtf8(plan.label)) << plan.source;
    }

    // 1,234,567 of 3,600,000 is 34.29 percent and shows as 34. Results are clamped, so -50 gives
    // 0% and twice the allowance, 200 percent, gives 100%. NaN has to end in a readable label too.
    const struct {
        double allowanceMs;
        double remainingMs;
        const char *label;
    } remaining[] {
        { 0, 0, "No allowance" },
        { std::numeric_limits<double>::quiet_NaN(), 0, "No allowance" },
        { 3'600'000, 3'600'000, "100% left" },
        { 3'600'000, 1'234'567, "34% left" },
        { 3'600'000, 0, "0% left" },
        { 3'600'000, -50, "0% left" },
        { 3'600'000, 7'200'000, "100% left" },
        { 3'600'000, std::numeric_limits<double>::quiet_NaN(), "0% left" },
    };
    for (const auto &row : remaining) {
        ProductAccountUsage usage = hourPlan();
        usage.allowanceMs = row.allowanceMs;
        usage.remainingMs = row.remainingMs;
        EXPECT_EQ(usage.remainingLabel(), QString::fromLatin1(row.label)) << row.allowanceMs << " " << row.remainingMs;
    }
}

TEST(ProductAccountUsage, DetailFollowsTheLocale)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // Minutes are milliseconds divided by 60,000, with at most one decimal in these rows: 100,000
    // gives 1.67, shown as 1.7, and 74,070,000 gives 1,234.5. The locale changes the separators
    // but not the English words, and negative zero must print without a sign.
    const struct {
        double usedMs;
        double allowanceMs;
        double reservedMs;
        const char *english;
        const char *german;
    } rows[] {
        { 90'000, 3'600'000, 0, "1.5 of 60 minutes used.", "1,5 of 60 minutes used." },
        { 100'000, 3'600'000, 0, "1.7 of 60 minutes used.", "1,7 of 60 minutes used." },
        { 90'000, 3'600'000, 30'000, "1.5 of 60 minutes used. 0.5 minutes reserved for active recordings.",
            "1,5 of 60 minutes used. 0,5 minutes reserved for active recordings." },
        { -0.0, 74'070'000, 0, "0 of 1,234.5 minutes used.", "0 of 1.234,5 minutes used." },
    };
    for (const auto &row : rows) {
        ProductAccountUsage usage = hourPlan();
        usage.usedMs = row.usedMs;
        usage.allowanceMs = row.allowanceMs;
        usage.reservedMs = row.reservedMs;
        EXPECT_EQ(usage.detail(english), QString::fromLatin1(row.english));
        EXPECT_EQ(usage.detail(german), QString::fromLatin1(row.german));
    }
}

}
