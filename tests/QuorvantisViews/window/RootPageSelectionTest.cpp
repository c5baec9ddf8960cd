// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/window/RootPageSelection.h>

#include <gtest/gtest.h>

namespace RootPageSelectionTest {
using Content = RootPageSelection::Content;
using NoticeArea = RootPageSelection::NoticeArea;

// Checks how RootPageSelection::of turns a page and two flags into content, a notice area and a
// recording id. Each row of one table becomes a named test of its own that compares the three
// fields separately, and a final test compares whole selections with each other.
struct SelectionCase {
    const char *name;
    ProductPage page;
    bool needsAccountOnboarding;
    bool hasSelectedRecording;
    RootPageSelection expected;
};

// Used both in the page asked for and in the expected result, so the transcript rows show that the
// id is carried over.
const QString kRecording = QStringLiteral("recording-3");

// The two flags follow the order of the struct: onboarding needed, then recording selected. With
// both false, a transcript page gives recordingUnavailable but still keeps its id; pages without a
// recording expect an empty id.
const SelectionCase kSelectionCases[] = {
    { "recorderWithAccount", ProductPage::recorder, false, false, { Content::recorder, NoticeArea::standard, {} } },
    { "recorderNeedsOnboarding", ProductPage::recorder, true, false,
      { Content::accountOnboarding, NoticeArea::onboarding, {} } },
    // Only the recorder asks for onboarding; the other pages never depend on the account.
    { "libraryWithoutAccount", ProductPage::library, true, false, { Content::library, NoticeArea::none, {} } },
    { "history", ProductPage::history, false, false, { Content::history, NoticeArea::none, {} } },
    { "settings", ProductPage::settings, true, false, { Content::settings, NoticeArea::none, {} } },
    { "help", ProductPage::help, false, true, { Content::help, NoticeArea::none, {} } },
    { "transcriptListed", ProductPage::transcriptOf(kRecording), false, true,
      { Content::transcript, NoticeArea::standard, kRecording } },
    { "transcriptUnlisted", ProductPage::transcriptOf(kRecording), false, false,
      { Content::recordingUnavailable, NoticeArea::standard, kRecording } },
    { "transcriptWithoutAccount", ProductPage::transcriptOf(kRecording), true, true,
      { Content::transcript, NoticeArea::standard, kRecording } },
};

class RootPageSelectionOf : public testing::TestWithParam<SelectionCase> {};

TEST_P(RootPageSelectionOf, ChoosesThePageAndItsNoticeArea)
{
    const SelectionCase &test = GetParam();
    const RootPageSelection selection = RootPageSelection::of(test.page, test.needsAccountOnboarding, test.hasSelectedRecording);
    // As integers, differing enumerators show up as plain numbers in a failure message.
    EXPECT_EQ(int(selection.content), int(test.expected.content));
    EXPECT_EQ(int(selection.noticeArea), int(test.expected.noticeArea));
    EXPECT_EQ(selection.recordingId, test.expected.recordingId);
}

// The row's name ends the test's name, as in
// Views/RootPageSelectionOf.ChoosesThePageAndItsNoticeArea/history, so names must be unique and
// without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Views, RootPageSelectionOf, testing::ValuesIn(kSelectionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RootPageSelection, TranscriptsOfTwoRecordingsAreTwoPages)
{
    // Both calls pass the same flags, so only the ids "a" and "b" can make the selections differ.
    EXPECT_NE(RootPageSelection::of(ProductPage::transcriptOf(QStringLiteral("a")), false, true),
              RootPageSelection::of(ProductPage::transcriptOf(QStringLiteral("b")), false, true));
    // Two selections built separately from equal input must compare equal.
    EXPECT_EQ(RootPageSelection::of(ProductPage::transcriptOf(QStringLiteral("a")), false, true),
              RootPageSelection::of(ProductPage::transcriptOf(QStringLiteral("a")), false, true));
}
}
