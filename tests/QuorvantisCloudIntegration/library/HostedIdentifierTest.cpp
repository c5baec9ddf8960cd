// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted Library's identifier key.
#include <QuorvantisCloudIntegration/library/HostedIdentifier.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>

#include <gtest/gtest.h>

namespace hosted_identifier_test {

// Checks how identifiers become keys, first one at a time and then as the keys of a whole map. A
// UUID in its plain hyphenated form is lowered, so its spellings meet under one key, and other
// text passes unchanged. For a map this means that two entries can fall together: they merge when
// their values are equal and are refused when they differ.
struct HostedIdentifierCase {
    const char *name;
    QString identifier;
    QString key;
};

// Braces or missing hyphens are enough to make a UUID count as other text, which keeps its
// letters. Lowering such text could join identifiers that are meant to be different.
const HostedIdentifierCase kHostedIdentifierCases[] = {
    {"upperCaseUuid", QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
    {"mixedCaseUuid", QStringLiteral("6f9619FF-8b86-D011-b42d-00C04fc964FF"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
    {"lowerCaseUuid", QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
    {"bracedUuidKeepsItsCase", QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
    {"uuidWithoutHyphens", QStringLiteral("6F9619FF8B86D011B42D00C04FC964FF"), QStringLiteral("6F9619FF8B86D011B42D00C04FC964FF")},
    {"otherText", QStringLiteral("Recording-A"), QStringLiteral("Recording-A")},
    {"otherTextKeepsItsCase", QStringLiteral("rec-1"), QStringLiteral("rec-1")},
    {"empty", QString(), QString()},
};

class HostedIdentifierKey : public testing::TestWithParam<HostedIdentifierCase> {};

TEST_P(HostedIdentifierKey, LowersOnlyCanonicalUuidText)
{
    EXPECT_EQ(HostedIdentifier::key(GetParam().identifier), GetParam().key);
}

// The case names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, and they must be unique.
INSTANTIATE_TEST_SUITE_P(CloudIntegration, HostedIdentifierKey, testing::ValuesIn(kHostedIdentifierCases),
                         [](const auto &info) { return std::string(info.param.name); });

using HostedIdentifierMap = QMap<QString, QString>;

TEST(HostedIdentifierKeyed, MergesEqualValuesUnderOneKeyAndRefusesDifferentOnes)
{
    const QString upper = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const QString lower = upper.toLower();
    // Compared in full, so it has to change together with the library's message.
    const std::string conflict = "Conflicting pending changes refer to the same recording. The saved queue was preserved.";
    struct Row {
        const char *name;
        HostedIdentifierMap entries;
        HostedIdentifierMap keyed; // when accepted
        bool conflicts;
    };
    // QMap tells keys apart by case, so the upper and lower spelling really are two entries going
    // in. In the first row both hold "Notes" and one entry comes out; in the second "Notes" meets
    // "Other" and the whole map is refused. The braced UUID does not meet the plain one, so their
    // different values are no conflict.
    const Row rows[] = {
        {"one UUID in two cases, one title", {{upper, QStringLiteral("Notes")}, {lower, QStringLiteral("Notes")}},
         {{lower, QStringLiteral("Notes")}}, false},
        {"one UUID in two cases, two titles", {{upper, QStringLiteral("Notes")}, {lower, QStringLiteral("Other")}}, {}, true},
        {"other text differing in case", {{QStringLiteral("Rec-1"), QStringLiteral("A")}, {QStringLiteral("rec-1"), QStringLiteral("B")}},
         {{QStringLiteral("Rec-1"), QStringLiteral("A")}, {QStringLiteral("rec-1"), QStringLiteral("B")}}, false},
        {"braced UUID beside the plain one", {{u'{' + upper + u'}', QStringLiteral("A")}, {upper, QStringLiteral("B")}},
         {{u'{' + upper + u'}', QStringLiteral("A")}, {lower, QStringLiteral("B")}}, false},
        {"nothing", {}, {}, false},
    };
    for (const Row &row : rows) {
        HostedIdentifierMap result;
        // The error text is empty when the call went through, so one comparison covers accepted
        // and refused rows.
        const std::string error = productErrorOf([&] { result = HostedIdentifier::keyed(row.entries); });
        EXPECT_EQ(error, row.conflicts ? conflict : std::string()) << row.name;
        // After a refusal the assignment has not taken place, so there is no result to compare.
        if (!row.conflicts) {
            EXPECT_EQ(result, row.keyed) << row.name;
        }
    }
}

} // namespace hosted_identifier_test
