// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/diagnostics/NativeMachineIdentity.h>

#include <QSysInfo>

#include <gtest/gtest.h>

#include <ostream>

namespace {
// Checks how the machine identifier is chosen: a trimmed TAVRO_MACHINE_ID wins, and a missing or
// blank one gives way to the trimmed host name. The rows pass both values in, so their results do
// not depend on the machine running the tests. A separate test leaves the host name out and
// compares against the system's own.
struct IdentityCase {
    const char *name;
    std::optional<QString> machineID;   // TAVRO_MACHINE_ID, when set
    std::optional<QString> hostName;
    QString expected;
};

// Rows are named in test output by their name, not a dump of their bytes.
void PrintTo(const IdentityCase &row, std::ostream *out)
{
    *out << row.name;
}

const IdentityCase kIdentityCases[] = {
    {"explicitIdentifierTrimmed", QStringLiteral("  studio-7 \n"), QStringLiteral("host-a"), QStringLiteral("studio-7")},
    {"blankIdentifierFallsBackToTheHost", QStringLiteral(" \t\n\u2003"), QStringLiteral("host-a"), QStringLiteral("host-a")},
    {"hostNameTrimmedButNotLowerCased", std::nullopt, QStringLiteral(" Studio.Local\n"), QStringLiteral("Studio.Local")},
    {"emptyHostNameIsUsedAsItIs", std::nullopt, QString(), QString()},
};

class NativeMachineIdentityCurrent : public testing::TestWithParam<IdentityCase> {};

TEST_P(NativeMachineIdentityCurrent, PrefersTheExplicitIdentifier)
{
    const IdentityCase &row = GetParam();
    QProcessEnvironment environment;
    // The variable is inserted only when the row has a value, which keeps "not set" distinct from
    // "set but blank".
    if (row.machineID)
        environment.insert(QStringLiteral("TAVRO_MACHINE_ID"), *row.machineID);
    EXPECT_EQ(NativeMachineIdentity::current(environment, row.hostName), row.expected);
}

INSTANTIATE_TEST_SUITE_P(NativeMachineIdentity, NativeMachineIdentityCurrent, testing::ValuesIn(kIdentityCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NativeMachineIdentity, LooksUpTheHostNameOnlyWhenNoneIsPassed)
{
    // An empty environment with no host name argument forces the lookup, whose result is trimmed
    // like a passed name.
    EXPECT_EQ(NativeMachineIdentity::current(QProcessEnvironment()), NativeMachineIdentity::posixHostName().trimmed());
    EXPECT_EQ(NativeMachineIdentity::posixHostName(), QSysInfo::machineHostName());
}
}
