// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/PasteFallbackWriter.h>

#include <gtest/gtest.h>

#include <utility>

namespace {

// A pasteboard that can refuse writes or garble the next one, and another application that copies
// something of its own while our write is being read back.
class FakeTextPasteboard final : public TextPasteboard {
public:
    // Mutable, like the count, because text() is const yet has to change both when it plays the
    // other application's copy.
    mutable std::optional<QString> contents;
    mutable qint64 count = 1;
    bool refusesWrites = false;
    // Used up by one setText(), so a later write that puts the earlier text back goes through
    // intact.
    std::optional<QString> garbledAs;
    bool otherWriterFollows = false;

    qint64 changeCount() const override { return count; }
    std::optional<QString> text() const override
    {
        // The exchange disarms before anything else, so the foreign copy happens on one read only.
        // The count rises without a setText() call, which is the trace another writer leaves.
        if (std::exchange(m_otherWriterArmed, false)) {
            contents = QStringLiteral("copied by the user");
            ++count;
        }
        return contents;
    }
    bool setText(const QString &text) override
    {
        if (refusesWrites)
            return false;
        contents = std::exchange(garbledAs, std::nullopt).value_or(text);
        ++count;
        // Armed only once a write has succeeded, so a read made before it, such as one that saves
        // the earlier text, does not set off the other writer.
        m_otherWriterArmed = std::exchange(otherWriterFollows, false);
        return true;
    }
    void clear() override
    {
        contents.reset();
        ++count;
    }

private:
    mutable bool m_otherWriterArmed = false;
};

struct WriterCase {
    const char *name;
    // Nullopt is a pasteboard without text, which is not the same as one holding an empty string.
    std::optional<QString> previous;
    bool refusesWrites;
    std::optional<QString> garbledAs;
    bool otherWriterFollows;
    bool verified;
    std::optional<QString> contentsAfter;
};

void PrintTo(const WriterCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class PasteFallbackWriterTest : public testing::TestWithParam<WriterCase> {};

TEST_P(PasteFallbackWriterTest, RestoresAfterAFailedWriteOnlyWhileNobodyElseWrote)
{
    const WriterCase &row = GetParam();
    FakeTextPasteboard pasteboard;
    pasteboard.contents = row.previous;
    pasteboard.refusesWrites = row.refusesWrites;
    pasteboard.garbledAs = row.garbledAs;
    pasteboard.otherWriterFollows = row.otherWriterFollows;

    const PasteFallbackWriter write = defaultPasteFallbackWriter(pasteboard);
    EXPECT_EQ(write(QStringLiteral("the transcript")), row.verified);
    EXPECT_EQ(pasteboard.contents, row.contentsAfter);
}

// In garbledRestores, "garbled" lands in place of the transcript, the writer returns false and
// "before" is back afterwards. In anotherWriterKeepsTheirText the write also counts as failed, but
// restoring "before" would destroy what the user just copied.
const WriterCase kWriterCases[] = {
    {"verified", QStringLiteral("before"), false, std::nullopt, false, true, QStringLiteral("the transcript")},
    {"refusedRestores", QStringLiteral("before"), true, std::nullopt, false, false, QStringLiteral("before")},
    {"garbledRestores", QStringLiteral("before"), false, QStringLiteral("garbled"), false, false,
     QStringLiteral("before")},
    {"garbledRestoresAnEmptyPasteboard", std::nullopt, false, QStringLiteral("garbled"), false, false, std::nullopt},
    {"anotherWriterKeepsTheirText", QStringLiteral("before"), false, std::nullopt, true, false,
     QStringLiteral("copied by the user")},
};
// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Lib, PasteFallbackWriterTest, testing::ValuesIn(kWriterCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
