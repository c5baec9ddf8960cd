// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/target/RecordingPasteTarget.h>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

// Pins which observed processes may become a paste target and when a stored target still matches a
// later observation. Both tables start from this valid external process and alter at most one
// field per row, so a refusal can be traced to that field. The first table feeds the altered
// observation to fromObservation(), with getpid() as the pid to be refused. The second builds a
// target from the unaltered observation and compares it with the altered one through matches().
PasteApplicationObservation frontEditor()
{
    return {4242, QStringLiteral("org.example.Editor"), ProcessLaunchDate{1000}, QStringLiteral("Editor"), true, false};
}

struct TargetCase {
    const char *name;
    // Applied to a fresh copy of the observation; an empty lambda leaves it valid.
    std::function<void(PasteApplicationObservation &)> change;
    // Nothing: no target.
    std::optional<QString> applicationName;
};

void PrintTo(const TargetCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class RecordingPasteTargetFromObservation : public testing::TestWithParam<TargetCase> {};

TEST_P(RecordingPasteTargetFromObservation, AcceptsOnlyALiveRegularExternalProcessWithItsIdentity)
{
    PasteApplicationObservation observation = frontEditor();
    GetParam().change(observation);
    const std::optional<RecordingPasteTarget> target = RecordingPasteTarget::fromObservation(observation, getpid());
    // Rows that expect a refusal end here, since there is no target to look into.
    if (!GetParam().applicationName) {
        EXPECT_FALSE(target);
        return;
    }
    ASSERT_TRUE(target);
    // Compares all four fields, so a row that changes only the name also shows that pid, bundle
    // and launch date are carried over as observed.
    EXPECT_EQ(*target, (RecordingPasteTarget{4242, QStringLiteral("org.example.Editor"), ProcessLaunchDate{1000},
                                             *GetParam().applicationName}));
}

// The name is the only field that may be missing: it is then replaced by "Application", while a
// name that is present but empty is kept. The pid must be above zero and not that of this process,
// and a missing or empty bundle identifier or a missing launch date is refused.
const TargetCase kTargetCases[] = {
    {"external", [](auto &) {}, QStringLiteral("Editor")},
    {"nameMissing", [](auto &o) { o.name.reset(); }, QStringLiteral("Application")},
    {"nameEmpty", [](auto &o) { o.name = QString(); }, QString()},
    {"pidZero", [](auto &o) { o.pid = 0; }, std::nullopt},
    {"pidNegative", [](auto &o) { o.pid = -1; }, std::nullopt},
    {"thisProcess", [](auto &o) { o.pid = getpid(); }, std::nullopt},
    {"notRegular", [](auto &o) { o.isRegular = false; }, std::nullopt},
    {"terminated", [](auto &o) { o.isTerminated = true; }, std::nullopt},
    {"bundleIdentifierMissing", [](auto &o) { o.bundleIdentifier.reset(); }, std::nullopt},
    {"bundleIdentifierEmpty", [](auto &o) { o.bundleIdentifier = QString(); }, std::nullopt},
    {"launchDateMissing", [](auto &o) { o.launchDate.reset(); }, std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Lib, RecordingPasteTargetFromObservation, testing::ValuesIn(kTargetCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct MatchCase {
    const char *name;
    std::function<void(PasteApplicationObservation &)> change;
    bool matches;
};

void PrintTo(const MatchCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class RecordingPasteTargetMatches : public testing::TestWithParam<MatchCase> {};

TEST_P(RecordingPasteTargetMatches, OnlyTheSameRunningRegularProcessInstance)
{
    // Dereferenced without a check, which relies on the unaltered observation being accepted; the
    // "external" row above covers that.
    const RecordingPasteTarget target = *RecordingPasteTarget::fromObservation(frontEditor(), getpid());
    PasteApplicationObservation observation = frontEditor();
    GetParam().change(observation);
    EXPECT_EQ(target.matches(observation), GetParam().matches);
}

// Only a new name leaves the match intact. A launch date of 1001 against the stored 1000 refuses
// the same pid and bundle, and a missing launch date or bundle identifier counts as a mismatch,
// not as unknown.
const MatchCase kMatchCases[] = {
    {"same", [](auto &) {}, true},
    {"renamed", [](auto &o) { o.name = QStringLiteral("Other"); }, true},
    {"otherPid", [](auto &o) { o.pid = 4243; }, false},
    {"otherBundleIdentifier", [](auto &o) { o.bundleIdentifier = QStringLiteral("org.example.Other"); }, false},
    {"bundleIdentifierMissing", [](auto &o) { o.bundleIdentifier.reset(); }, false},
    {"relaunched", [](auto &o) { o.launchDate = ProcessLaunchDate{1001}; }, false},
    {"launchDateMissing", [](auto &o) { o.launchDate.reset(); }, false},
    {"noLongerRegular", [](auto &o) { o.isRegular = false; }, false},
    {"terminated", [](auto &o) { o.isTerminated = true; }, false},
};
INSTANTIATE_TEST_SUITE_P(Lib, RecordingPasteTargetMatches, testing::ValuesIn(kMatchCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
