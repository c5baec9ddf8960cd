// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/delivery/ClipboardSnapshot.h>
#include <QuorvantisLib/delivery/ClipboardWrite.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeClipboard.h>

#include <gtest/gtest.h>

namespace {
const QString kPlain = QStringLiteral("text/plain");

TEST(ClipboardWrite, VerifiedWriteMarksItsOwnChange)
{
    FakeClipboard clipboard;
    const PasteboardWriteResult first = writeClipboardAttempt(QStringLiteral("hello"), clipboard);
    EXPECT_EQ(first, (PasteboardWriteResult { true, clipboard.changeCount(), true }));
    EXPECT_TRUE(clipboardStillOwned(clipboard, QStringLiteral("hello"), first.ownershipChangeCount));

    const PasteboardWriteResult again = writeClipboardAttempt(QStringLiteral("hello"), clipboard);
    EXPECT_TRUE(again.verified);
    EXPECT_TRUE(again.changeCountAdvanced);
    EXPECT_GT(again.ownershipChangeCount, first.ownershipChangeCount);
    EXPECT_FALSE(clipboardStillOwned(clipboard, QStringLiteral("hello"), first.ownershipChangeCount));
}

TEST(ClipboardWrite, AnotherClientWritingTheSameTextEndsOwnership)
{
    FakeClipboard clipboard;
    const PasteboardWriteResult written = writeClipboardAttempt(QStringLiteral("hello"), clipboard);
    clipboard.writeAsAnotherClient({ { kPlain, "hello" } });
    EXPECT_FALSE(clipboardStillOwned(clipboard, QStringLiteral("hello"), written.ownershipChangeCount));
}

TEST(ClipboardWrite, OwnershipNeedsTheServerToAgreeAndTheSameText)
{
    FakeClipboard clipboard;
    const PasteboardWriteResult written = writeClipboardAttempt(QStringLiteral("hello"), clipboard);
    EXPECT_FALSE(clipboardStillOwned(clipboard, QStringLiteral("other"), written.ownershipChangeCount));
    // Another client took over and the main loop has not heard of it yet: the count has not moved.
    clipboard.owned = false;
    EXPECT_FALSE(clipboardStillOwned(clipboard, QStringLiteral("hello"), written.ownershipChangeCount));
}

TEST(ClipboardWrite, RefusedWriteIsNotVerified)
{
    FakeClipboard clipboard;
    clipboard.writeAsAnotherClient({ { kPlain, "theirs" } });
    clipboard.refuseWrites = true;
    const quint64 before = clipboard.changeCount();
    const PasteboardWriteResult result = writeClipboardAttempt(QStringLiteral("mine"), clipboard);
    EXPECT_EQ(result, (PasteboardWriteResult { false, before + 1, true }));
    EXPECT_EQ(waitFor(clipboard.readItem()).item, (ClipboardItem { { kPlain, "theirs" } }));
}

TEST(ClipboardWrite, ChangeBetweenWriteAndReadBackIsNotVerified)
{
    FakeClipboard clipboard;
    clipboard.beforeTextRead = [&] { clipboard.writeAsAnotherClient({ { kPlain, "mine" } }); };
    const PasteboardWriteResult result = writeClipboardAttempt(QStringLiteral("mine"), clipboard);
    EXPECT_FALSE(result.verified);
    EXPECT_FALSE(clipboardStillOwned(clipboard, QStringLiteral("mine"), result.ownershipChangeCount));
}

TEST(ClipboardSnapshot, RestoresEveryTypeOrNothing)
{
    FakeClipboard clipboard;
    const ClipboardItem rich { { kPlain, "hi" }, { QStringLiteral("text/html"), "<b>hi</b>" } };
    clipboard.writeAsAnotherClient(rich);
    const ClipboardSnapshot snapshot = waitForTask(ClipboardSnapshot::take(clipboard));
    writeClipboardAttempt(QStringLiteral("transcript"), clipboard);
    snapshot.restore(clipboard);
    EXPECT_EQ(waitFor(clipboard.readItem()).item, rich);

    clipboard.writeAsAnotherClient({});
    const ClipboardSnapshot empty = waitForTask(ClipboardSnapshot::take(clipboard));
    writeClipboardAttempt(QStringLiteral("transcript"), clipboard);
    empty.restore(clipboard);
    EXPECT_TRUE(waitFor(clipboard.readItem()).item.isEmpty());
    EXPECT_FALSE(clipboard.text().has_value());
}

// The event loop runs while the contents are read, so a copy can come in the middle of a read.
TEST(ClipboardSnapshot, ContentsCopiedWhileTheyAreReadAreReadAgainAFewTimesAtMost)
{
    FakeClipboard clipboard;
    clipboard.writeAsAnotherClient({ { kPlain, "earlier" } });
    const ClipboardItem latest { { kPlain, "copied meanwhile" } };
    clipboard.afterItemRead = [&] { clipboard.writeAsAnotherClient(latest); };
    EXPECT_EQ(waitForTask(ClipboardSnapshot::take(clipboard)).item, latest);

    int copies = 0;
    std::function<void()> copyAgain = [&] {
        clipboard.writeAsAnotherClient({ { kPlain, QByteArray::number(++copies) } });
        clipboard.afterItemRead = copyAgain;
    };
    clipboard.afterItemRead = copyAgain;
    EXPECT_EQ(waitForTask(ClipboardSnapshot::take(clipboard)).item, (ClipboardItem { { kPlain, "2" } }));
    EXPECT_EQ(copies, 3);
}
}
