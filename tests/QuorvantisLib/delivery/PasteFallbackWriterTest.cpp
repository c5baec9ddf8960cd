// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/delivery/PasteFallbackWriter.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeClipboard.h>

#include <gtest/gtest.h>

namespace {

const QString kPlainText = QStringLiteral("text/plain");

struct WriterCase {
    const char *name;
    ClipboardItem previous;
    bool refusesWrites;
    bool otherWriterFollows; // another application copies while our write is read back
    bool verified;
    ClipboardItem contentsAfter;
};

void PrintTo(const WriterCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class PasteFallbackWriterTest : public testing::TestWithParam<WriterCase> {};

TEST_P(PasteFallbackWriterTest, RestoresAfterAFailedWriteOnlyWhileNobodyElseWrote)
{
    const WriterCase &row = GetParam();
    FakeClipboard clipboard;
    clipboard.contents = row.previous;
    clipboard.refuseWrites = row.refusesWrites;
    if (row.otherWriterFollows) {
        clipboard.beforeTextRead = [&clipboard] {
            clipboard.writeAsAnotherClient({ { kPlainText, QByteArrayLiteral("copied by the user") } });
        };
    }

    const PasteFallbackWriter write = defaultPasteFallbackWriter(clipboard);
    EXPECT_EQ(waitForTask(write(QStringLiteral("the transcript"))), row.verified);
    EXPECT_EQ(clipboard.contents, row.contentsAfter);
}

const ClipboardItem kBefore { { kPlainText, QByteArrayLiteral("before") },
    { QStringLiteral("image/png"), QByteArrayLiteral("\x89PNG") } };

const WriterCase kWriterCases[] = {
    { "verified", kBefore, false, false, true, { { kPlainText, QByteArrayLiteral("the transcript") } } },
    { "refusedRestoresEveryType", kBefore, true, false, false, kBefore },
    { "refusedKeepsAnEmptyClipboardEmpty", {}, true, false, false, {} },
    { "anotherWriterKeepsTheirText", kBefore, false, true, false,
        { { kPlainText, QByteArrayLiteral("copied by the user") } } },
};
INSTANTIATE_TEST_SUITE_P(Lib, PasteFallbackWriterTest, testing::ValuesIn(kWriterCases),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
