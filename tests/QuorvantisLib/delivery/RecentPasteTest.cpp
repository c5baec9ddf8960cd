// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisLib/delivery/RecentPaste.h>

#include <tests/support/FakeScheduler.h>

#include <gtest/gtest.h>

namespace {

// Checks how recent-paste records are built, how the bounded list drops its oldest entry, and how
// a delivery status goes to and from its stored string. The helper below fills the descriptive
// fields with fixed values and lets a test vary only the text, the verified flag and the optional
// explicit status. The status tests are table-driven: a row holding a decoded value must survive
// both directions, and a row without one must be refused.
RecentPaste record(const QString &text, bool verified, std::optional<RecentPasteDeliveryStatus> status = std::nullopt)
{
    static const FakeClock clock;
    return RecentPaste::make({ .text = text,
                               .bundleIdentifier = std::nullopt,
                               .appName = QStringLiteral("Editor"),
                               .location = QStringLiteral("Focused field"),
                               .status = QStringLiteral("Pasted"),
                               .verified = verified,
                               .captureID = std::nullopt,
                               .deliveryStatus = status,
                               .submission = std::nullopt },
                             clock);
}

TEST(RecentPaste, TheFiftyFirstRecordPushesOutTheOldest)
{
    QList<RecentPaste> pastes;
    // Texts run from "0" to "50", each put at the front. After the last call "50" leads, "0" has
    // fallen off the end and "1" is the oldest left.
    for (int i = 0; i < 51; ++i)
        prependRecentPaste(pastes, record(QString::number(i), true));
    ASSERT_EQ(pastes.size(), RecentPaste::kLimit);
    EXPECT_EQ(pastes.first().text, QStringLiteral("50"));
    EXPECT_EQ(pastes.last().text, QStringLiteral("1"));
}

TEST(RecentPaste, EachRecordHasItsOwnIdentityAndTheClocksTime)
{
    // Text and clock are the same for both records, so the differing ids cannot come from their
    // contents.
    const RecentPaste first = record(QStringLiteral("a"), true);
    const RecentPaste second = record(QStringLiteral("a"), true);
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(first.id.isNull());
    // Holds only while a newly constructed FakeClock reports the same instant as the static one
    // inside record().
    EXPECT_EQ(first.timestamp, FakeClock().currentDateTime());
}

TEST(RecentPaste, WithoutADeliveryStatusTheVerdictFollowsVerified)
{
    EXPECT_EQ(record(QStringLiteral("a"), true).deliveryStatus, RecentPasteDeliveryStatus::confirmed);
    EXPECT_EQ(record(QStringLiteral("a"), false).deliveryStatus, RecentPasteDeliveryStatus::unconfirmed);
    // Verified is false here, which alone would give unconfirmed, so notDelivered shows that an
    // explicit status wins over the derived one.
    EXPECT_EQ(record(QStringLiteral("a"), false, RecentPasteDeliveryStatus::notDelivered).deliveryStatus,
              RecentPasteDeliveryStatus::notDelivered);
}

struct StatusCase {
    const char *name;
    QJsonValue stored;
    // Empty means the stored value must be refused.
    std::optional<RecentPasteDeliveryStatus> decoded;
};

void PrintTo(const StatusCase &row, std::ostream *out)
{
    *out << row.name;
}

class RecentPasteDeliveryStatusDecoding : public testing::TestWithParam<StatusCase> {};

TEST_P(RecentPasteDeliveryStatusDecoding, AcceptsOnlyTheExactRawValue)
{
    const StatusCase &row = GetParam();
    if (row.decoded) {
        EXPECT_EQ(recentPasteDeliveryStatusFromJson(row.stored), *row.decoded);
        EXPECT_EQ(toJson(*row.decoded), row.stored);
    } else {
        EXPECT_THROW(recentPasteDeliveryStatusFromJson(row.stored), JsonError);
        // The two decoders refuse differently: the JSON one throws, the string one returns
        // nullopt. For the numeric row, toString() gives a null string, which must be refused as
        // well.
        EXPECT_EQ(recentPasteDeliveryStatusFromString(row.stored.toString()), std::nullopt);
    }
}

const StatusCase kStatuses[] = {
    { "confirmed", QStringLiteral("confirmed"), RecentPasteDeliveryStatus::confirmed },
    { "unconfirmed", QStringLiteral("unconfirmed"), RecentPasteDeliveryStatus::unconfirmed },
    { "notDelivered", QStringLiteral("notDelivered"), RecentPasteDeliveryStatus::notDelivered },
    { "capitalised", QStringLiteral("NotDelivered"), std::nullopt },
    { "lowerCase", QStringLiteral("notdelivered"), std::nullopt },
    { "otherWord", QStringLiteral("delivered"), std::nullopt },
    { "notAString", QJsonValue(1), std::nullopt },
};
// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Lib, RecentPasteDeliveryStatusDecoding, testing::ValuesIn(kStatuses),
                         [](const auto &info) { return std::string(info.param.name); });

}
