// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/network/ReplyBodyCap.h>

#include <QBuffer>

#include <gtest/gtest.h>

#include <vector>

namespace reply_body_cap_test {

// A reply whose body arrives in pieces: each piece is appended before the cap takes what is there.
struct Row {
    const char *name;
    qint64 cap;
    std::vector<qsizetype> pieces;
    std::vector<qsizetype> taken;   // what each take gave
    // Set by the first byte beyond the cap, not by reaching it: with a cap of 1000, 1000 bytes
    // leave it false and 1001 make it true.
    bool passed;
    qsizetype leftUnread;           // of the whole body, never read from the reply
};

TEST(ReplyBodyCapTest, TakesInNothingPastTheFirstByteBeyondTheCap)
{
    // Up to cap + 1 bytes are taken in all. With a cap of 10 and pieces of 4, 4 and 4, the first
    // two takes bring 8 bytes, the third may add 3 to reach 11, and 1 stays unread.
    const Row rows[] = {
        {"exactly the cap in one piece", 1000, {1000}, {1000}, false, 0},
        {"exactly the cap in pieces", 1000, {400, 600}, {400, 600}, false, 0},
        {"one byte over", 1000, {1001}, {1001}, true, 0},
        {"far over in one piece", 1000, {1'000'000}, {1001}, true, 998'999},
        {"over in a later piece", 10, {4, 4, 4}, {4, 4, 3}, true, 1},
        {"pieces after the cap was passed", 10, {11, 5, 5}, {11, 0, 0}, true, 10},
        {"a cap of nothing", 0, {5}, {1}, true, 4},
        {"uncapped", ReplyBodyCap::kUncapped, {70'000, 70'000}, {70'000, 70'000}, false, 0},
    };
    for (const Row &row : rows) {
        QByteArray arrived;
        // The buffer reads straight from the array, so bytes appended later become readable while
        // the read position stays where the last take left it.
        QBuffer reply(&arrived);
        ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
        ReplyBodyCap cap(row.cap);
        std::vector<qsizetype> taken;
        QByteArray body;
        for (const qsizetype piece : row.pieces) {
            arrived.append(QByteArray(piece, 'b'));
            const QByteArray took = cap.take(reply);
            taken.push_back(took.size());
            body += took;
        }
        EXPECT_EQ(taken, row.taken) << row.name;
        EXPECT_EQ(cap.isPassed(), row.passed) << row.name;
        EXPECT_EQ(reply.bytesAvailable(), row.leftUnread) << row.name;
        // What was taken must be an unbroken start of what arrived, with nothing skipped or
        // repeated between takes.
        EXPECT_EQ(body, arrived.left(body.size())) << row.name;
    }
}

TEST(ReplyBodyCapTest, TheReadBufferHoldsNoMoreThanTheCapAndOneByte)
{
    const qint64 largest = 64 * 1024;
    // The size is cap + 1, limited to the largest allowed: 100 gives 101, 65,535 gives exactly
    // 65,536, and 8 MiB is held down to 65,536.
    EXPECT_EQ(ReplyBodyCap(100).readBufferSize(largest), 101);
    EXPECT_EQ(ReplyBodyCap(0).readBufferSize(largest), 1);
    EXPECT_EQ(ReplyBodyCap(largest - 1).readBufferSize(largest), largest);
    EXPECT_EQ(ReplyBodyCap(8 * 1024 * 1024).readBufferSize(largest), largest);
    EXPECT_EQ(ReplyBodyCap(ReplyBodyCap::kUncapped).readBufferSize(largest), largest);
}

} // namespace reply_body_cap_test
