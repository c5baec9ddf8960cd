// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted Library's identifier key.
#include <QuorvantisCloudIntegration/library/HostedIdentifier.h>

#include <gtest/gtest.h>

namespace hosted_identifier_test {

struct HostedIdentifierCase {
    const char *name;
    QString identifier;
    QString key;
};

const HostedIdentifierCase kHostedIdentifierCases[] = {
    {"upperCaseUuid", QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
    {"mixedCaseUuid", QStringLiteral("6f9619FF-8b86-D011-b42d-00C04fc964FF"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
    {"lowerCaseUuid", QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
    {"bracedUuidKeepsItsCase", QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"), QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")},
    {"uuidWithoutHyphens", QStringLiteral("6F9619FF8B86D011B42D00C04FC964FF"), QStringLiteral("6F9619FF8B86D011B42D00C04FC964FF")},
    {"otherText", QStringLiteral("Recording-A"), QStringLiteral("Recording-A")},
    {"empty", QString(), QString()},
};

class HostedIdentifierKey : public testing::TestWithParam<HostedIdentifierCase> {};

TEST_P(HostedIdentifierKey, LowersOnlyCanonicalUuidText)
{
    EXPECT_EQ(HostedIdentifier::key(GetParam().identifier), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(CloudIntegration, HostedIdentifierKey, testing::ValuesIn(kHostedIdentifierCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace hosted_identifier_test
