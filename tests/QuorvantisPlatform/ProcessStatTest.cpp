// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/ProcessStat.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Table-driven checks of how one line of process status text is parsed, followed by reads of real
// processes. A row pairs a raw line with the result that ProcessStat::parse must give, or nullopt
// where the line has to be refused, and the suite runs one test per row. The last test calls
// ProcessStat::read with this process's own pid, then with pids that cannot belong to a running
// process.
struct StatCase {
    const char *name;
    QByteArray line;
    std::optional<ProcessStat> expected;
};

// GoogleTest finds this through argument-dependent lookup and prints the row's name in a failure,
// not the raw bytes of the struct.
void PrintTo(const StatCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class ParseProcessStat : public testing::TestWithParam<StatCase> {};

TEST_P(ParseProcessStat, ReadsStateAndStartTimeAfterTheCommandName)
{
    EXPECT_EQ(ProcessStat::parse(GetParam().line), GetParam().expected);
}

// Start time is field 22, counting the pid as 1. The name ends at the last ")": in the second row
// it is "my (odd) ) S 1", so stopping at an earlier parenthesis would misread the state and shift
// the fields after it.
const StatCase kStatCases[] = {
    {"plain", "42 (editor) S 1 42 42 0 -1 4194560 100 0 0 0 5 2 0 0 20 0 3 0 987654 1000 50 0\n",
     ProcessStat{{987654}, false}},
    {"nameWithSpacesAndParentheses", "42 (my (odd) ) S 1) R 1 42 42 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 31337 0 0",
     ProcessStat{{31337}, false}},
    {"zombie", "42 (editor) Z 1 42 42 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 555 0 0", ProcessStat{{555}, true}},
    {"dead", "42 (editor) X 1 42 42 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 555 0 0", ProcessStat{{555}, true}},
    {"truncated", "42 (editor) S 1 42 42 0 -1", std::nullopt},
    {"startTimeNotANumber", "42 (editor) S 1 42 42 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 soon 0 0", std::nullopt},
    {"noCommandName", "42 editor S 1 42 42 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 555 0 0", std::nullopt},
    {"empty", "", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Platform, ParseProcessStat, testing::ValuesIn(kStatCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProcessStat, ReadsThisProcessAndNothingForAPidThatDoesNotRun)
{
    const std::optional<ProcessStat> own = ProcessStat::read(getpid());
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isZombie);
    EXPECT_GT(own->launchDate.startTimeTicks, 0u);
    // The start time stays fixed while a process lives, so a second read gives an equal value.
    EXPECT_EQ(ProcessStat::read(getpid()), own);

    EXPECT_FALSE(ProcessStat::read(0));
    EXPECT_FALSE(ProcessStat::read(-1));
    // Above the kernel's pid limit, so never a running process.
    EXPECT_FALSE(ProcessStat::read(4194305 + 1));
}

} // namespace
