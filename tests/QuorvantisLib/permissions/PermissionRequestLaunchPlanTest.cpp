// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/permissions/PermissionRequestLaunchPlan.h>
#include <QuorvantisLib/permissions/PermissionRequestOutcome.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {
// Derived properties in one word, so that a row reads at a glance: one letter per property that
// holds, '-' where it does not: G installsGlobalHandlers, W declaresWindow, M declaresMainWindow,
// B declaresMenuBar, T terminatesAfterHandling, A requestsAccessibilityPrompt, S isRuntimeSmoke.
QString derived(const PermissionRequestLaunchPlan &plan)
{
    // Letters keep a fixed position, so a '-' tells which property is missing: "G--B---" has the
    // handlers and the menu bar but neither window.
    const auto flag = [](bool holds, char letter) { return QChar::fromLatin1(holds ? letter : '-'); };
    return QString() + flag(plan.installsGlobalHandlers(), 'G') + flag(plan.declaresWindow(), 'W')
           + flag(plan.declaresMainWindow(), 'M') + flag(plan.declaresMenuBar(), 'B')
           + flag(plan.terminatesAfterHandling(), 'T') + flag(plan.requestsAccessibilityPrompt(), 'A')
           + flag(plan.isRuntimeSmoke(), 'S');
}

// `derived` holds the properties worked out from the others, in the notation of the function
// above; the remaining fields are compared with the plan's members directly.
struct PlanCase {
    const char *name;
    QStringList arguments;
    bool isHelper;
    bool opensPermissionSettings;
    // Empty optional and empty string differ here: nullopt means that no mode was read, QString()
    // that a mode was given and was empty.
    std::optional<QString> runtimeSmokeMode;
    bool isBarOnly;
    QString derived;
};

// Rows are named in test output by their name, not a dump of their bytes.
void PrintTo(const PlanCase &row, std::ostream *out)
{
    *out << row.name;
}

// Has to stay above kPlanCases, whose rows copy it while the file's constants are initialised in
// order.
const QString kProgram = QStringLiteral("/usr/bin/quorvantis-app");

// An ordinary launch is "GWMB---". The settings flag has no effect without the request flag. Smoke
// mode drops G, M and A, and keeps B just for the exact mode "normal". The argument after
// --runtime-smoke is taken as the mode even if it is a flag, and that flag still counts in its own
// right: "--bar-only" becomes the mode and also removes W. As the last argument, --runtime-smoke
// has no value and gives no mode.
const PlanCase kPlanCases[] = {
    {"noArguments", {}, false, false, std::nullopt, false, QStringLiteral("GWMB---")},
    {"programPathOnly", {kProgram}, false, false, std::nullopt, false, QStringLiteral("GWMB---")},
    {"openSettingsAlone", {kProgram, QStringLiteral("--open-permission-settings")}, false, false, std::nullopt, false,
     QStringLiteral("GWMB---")},
    {"requestPermissions", {kProgram, QStringLiteral("--request-permissions")}, true, false, std::nullopt, false,
     QStringLiteral("----TA-")},
    {"requestAndOpenSettings",
     {QStringLiteral("--open-permission-settings"), QStringLiteral("--request-permissions")}, true, true, std::nullopt,
     false, QStringLiteral("----TA-")},
    {"flagAsFirstElement", {QStringLiteral("--bar-only")}, false, false, std::nullopt, true, QStringLiteral("G--B---")},
    {"flagsAreCaseSensitive", {kProgram, QStringLiteral("--Request-Permissions"), QStringLiteral("--bar-only=1")}, false,
     false, std::nullopt, false, QStringLiteral("GWMB---")},
    {"smokeAsLastArgument", {kProgram, QStringLiteral("--runtime-smoke")}, false, false, std::nullopt, false,
     QStringLiteral("GWMB---")},
    {"smokeTakesAFlagAsItsMode", {kProgram, QStringLiteral("--runtime-smoke"), QStringLiteral("--bar-only")}, false,
     false, QStringLiteral("--bar-only"), true, QStringLiteral("------S")},
    {"smokeFirstOccurrenceWins",
     {QStringLiteral("--runtime-smoke"), QStringLiteral("normal"), QStringLiteral("--runtime-smoke"), QStringLiteral("quiet")},
     false, false, QStringLiteral("normal"), false, QStringLiteral("-W-B--S")},
    {"smokeOtherMode", {QStringLiteral("--runtime-smoke"), QStringLiteral("quiet")}, false, false,
     QStringLiteral("quiet"), false, QStringLiteral("-W----S")},
    {"smokeNormalInOtherCase", {QStringLiteral("--runtime-smoke"), QStringLiteral("Normal")}, false, false,
     QStringLiteral("Normal"), false, QStringLiteral("-W----S")},
    {"smokeEmptyMode", {QStringLiteral("--runtime-smoke"), QString()}, false, false, QString(), false,
     QStringLiteral("-W----S")},
    {"smokeNormalInAPermissionRequest",
     {QStringLiteral("--request-permissions"), QStringLiteral("--runtime-smoke"), QStringLiteral("normal")}, true, false,
     QStringLiteral("normal"), false, QStringLiteral("---BT-S")},
    {"longerFlagIsNotSmoke", {QStringLiteral("--runtime-smoke-output"), QStringLiteral("/tmp/out")}, false, false,
     std::nullopt, false, QStringLiteral("GWMB---")},
};

class PermissionRequestLaunchPlanRead : public testing::TestWithParam<PlanCase> {};

// Stored fields are checked one by one before the derived ones, so a failure shows whether the
// reading of the arguments or the rules built on it went wrong.
TEST_P(PermissionRequestLaunchPlanRead, DerivesTheLaunchFromItsArguments)
{
    const PlanCase &row = GetParam();
    const PermissionRequestLaunchPlan plan(row.arguments);
    EXPECT_EQ(plan.isHelper, row.isHelper);
    EXPECT_EQ(plan.opensPermissionSettings, row.opensPermissionSettings);
    EXPECT_EQ(plan.runtimeSmokeMode, row.runtimeSmokeMode);
    EXPECT_EQ(plan.isBarOnly, row.isBarOnly);
    EXPECT_EQ(derived(plan), row.derived);
}

// The row name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(PermissionRequestLaunchPlan, PermissionRequestLaunchPlanRead, testing::ValuesIn(kPlanCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each path flag takes the next argument unexamined, so one argument can be both a value and a
// flag. "--runtime-smoke" is the output path and also introduces the mode, which is then
// "--runtime-smoke-ack"; that one in turn introduces the acknowledgement path.
TEST(PermissionRequestLaunchPlan, ReadsTheSmokePathsAsTheyStand)
{
    const PermissionRequestLaunchPlan plan({kProgram, QStringLiteral("--runtime-smoke-output"), QStringLiteral("--runtime-smoke"),
                                            QStringLiteral("--runtime-smoke-ack"), QStringLiteral(""),
                                            QStringLiteral("--runtime-smoke-completion=/tmp/done")});
    EXPECT_EQ(plan.runtimeSmokeOutputPath, QStringLiteral("--runtime-smoke"));
    EXPECT_EQ(plan.runtimeSmokeMode, QStringLiteral("--runtime-smoke-ack"));
    // The argument was an empty string, so the path is present but empty. QString treats null and
    // empty as equal, which lets QString() stand in for "".
    EXPECT_EQ(plan.runtimeSmokeAcknowledgementPath, QString());
    // A value joined with '=' is not split off, so the whole argument fails to match the flag and
    // the path stays absent.
    EXPECT_EQ(plan.runtimeSmokeCompletionPath, std::nullopt);
}

TEST(PermissionRequestLaunchPlan, EqualWhenEveryStoredFieldIs)
{
    const QStringList arguments{QStringLiteral("--runtime-smoke"), QStringLiteral("normal")};
    // The right-hand list has the program path added at the end. It changes no stored field, so
    // the plans are equal although their argument lists are not.
    EXPECT_EQ(PermissionRequestLaunchPlan(arguments), PermissionRequestLaunchPlan(arguments + QStringList{kProgram}));
    EXPECT_NE(PermissionRequestLaunchPlan(arguments),
              PermissionRequestLaunchPlan({QStringLiteral("--runtime-smoke"), QStringLiteral("quiet")}));
}

// Goes through all four combinations, so neither permission can make up for the other.
TEST(PermissionRequestOutcome, SucceedsOnlyWithBothPermissions)
{
    EXPECT_TRUE((PermissionRequestOutcome{true, true}.succeeded()));
    EXPECT_FALSE((PermissionRequestOutcome{true, false}.succeeded()));
    EXPECT_FALSE((PermissionRequestOutcome{false, true}.succeeded()));
    EXPECT_FALSE((PermissionRequestOutcome{false, false}.succeeded()));
}
}
