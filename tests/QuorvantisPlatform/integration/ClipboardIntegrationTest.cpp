// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/TestPeer.h>

#include <QuorvantisLib/delivery/ClipboardSnapshot.h>
#include <QuorvantisLib/delivery/ClipboardWrite.h>
#include <QuorvantisPlatform/linux/X11Clipboard.h>

#include <tests/support/EventLoop.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
struct XclipResult {
    int exitCode = -1;
    QByteArray output;
};

// Runs xclip on the clipboard selection while the event loop runs, so that we can serve its reads.
XclipResult xclip(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(
        QStringLiteral("xclip"), QStringList { QStringLiteral("-selection"), QStringLiteral("clipboard") } + arguments);
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    runUntil([&] { return process.state() == QProcess::NotRunning; });
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput() };
}

QByteArray readAs(const QString &type)
{
    const XclipResult result = xclip({ QStringLiteral("-o"), QStringLiteral("-t"), type });
    EXPECT_EQ(result.exitCode, 0) << type.toStdString();
    return result.output;
}

// Qt stamps a claim on the clipboard with the time of the last event it handled, and the server
// refuses a claim older than the current owner's. In the application the event loop has long heard
// of another client's copy when a paste comes; the tests wait for that moment explicitly.
class ClipboardIntegration : public testing::Test {
protected:
    void SetUp() override
    {
        clipboard = X11Clipboard::create();
        ASSERT_TRUE(clipboard) << "needs an X display (scripts/ci-services)";
    }

    void TearDown() override
    {
        if (!peer || !peer->isRunning() || !clipboard || clipboard->ownsContents())
            return;
        const quint64 before = clipboard->changeCount();
        peer->stop();
        runUntil([&] { return clipboard->changeCount() != before; });
    }

    // Lets the peer own the clipboard with `types`; with `untilHeard`, returns once our event loop
    // has heard of it.
    void takeOverAsPeer(const QStringList &types, bool untilHeard = true)
    {
        const quint64 before = clipboard->changeCount();
        peer = std::make_unique<TestPeer>(QStringList { QStringLiteral("clipboard") } + types);
        ASSERT_TRUE(peer->waitUntilReady(untilHeard));
        if (untilHeard) {
            ASSERT_TRUE(runUntil([&] { return clipboard->changeCount() != before; }));
        }
    }

    std::unique_ptr<X11Clipboard> clipboard;
    std::unique_ptr<TestPeer> peer;
};

TEST_F(ClipboardIntegration, RewritingTheSameTextMovesTheCountAndAnotherWriterEndsOwnership)
{
    const QString text = QStringLiteral("dictated words");
    const PasteboardWriteResult first = writeClipboardAttempt(text, *clipboard);
    EXPECT_TRUE(first.verified);
    EXPECT_TRUE(first.changeCountAdvanced);
    EXPECT_TRUE(clipboardStillOwned(*clipboard, text, first.ownershipChangeCount));

    const PasteboardWriteResult again = writeClipboardAttempt(text, *clipboard);
    EXPECT_TRUE(again.verified);
    EXPECT_GT(again.ownershipChangeCount, first.ownershipChangeCount);
    EXPECT_EQ(readAs(QStringLiteral("UTF8_STRING")), text.toUtf8());

    ASSERT_EQ(xclip({ QStringLiteral("-i") }, text.toUtf8()).exitCode, 0);
    EXPECT_TRUE(runUntil([&] { return clipboard->changeCount() != again.ownershipChangeCount; }));
    EXPECT_FALSE(clipboardStillOwned(*clipboard, text, again.ownershipChangeCount));

    // The clipboard can be taken back from that writer.
    const PasteboardWriteResult retaken = writeClipboardAttempt(QStringLiteral("next"), *clipboard);
    EXPECT_TRUE(retaken.verified);
    EXPECT_EQ(readAs(QStringLiteral("UTF8_STRING")), QByteArray("next"));
}

TEST_F(ClipboardIntegration, TakeoverEndsOwnershipBeforeTheEventLoopHearsOfIt)
{
    const QString text = QStringLiteral("same words");
    const PasteboardWriteResult written = writeClipboardAttempt(text, *clipboard);
    ASSERT_TRUE(written.verified);

    takeOverAsPeer({ QStringLiteral("UTF8_STRING=same words") }, false);
    EXPECT_EQ(clipboard->changeCount(), written.ownershipChangeCount);
    EXPECT_FALSE(clipboardStillOwned(*clipboard, text, written.ownershipChangeCount));
    EXPECT_EQ(clipboard->text(), text);
}

TEST_F(ClipboardIntegration, SnapshotOfTextAndHtmlRestoresBoth)
{
    takeOverAsPeer({ QStringLiteral("UTF8_STRING=plain words"), QStringLiteral("text/html=<b>plain</b> words") });

    const ClipboardSnapshot snapshot = waitForTask(ClipboardSnapshot::take(*clipboard));
    EXPECT_EQ(snapshot.item,
        (ClipboardItem {
            { QStringLiteral("UTF8_STRING"), "plain words" }, { QStringLiteral("text/html"), "<b>plain</b> words" } }));

    ASSERT_TRUE(writeClipboardAttempt(QStringLiteral("transcript"), *clipboard).verified);
    snapshot.restore(*clipboard);
    EXPECT_EQ(readAs(QStringLiteral("text/html")), QByteArray("<b>plain</b> words"));
    EXPECT_EQ(readAs(QStringLiteral("UTF8_STRING")), QByteArray("plain words"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("plain words"));
}

TEST_F(ClipboardIntegration, EmptySnapshotRestoresAnEmptyClipboard)
{
    clipboard->writeItem({});
    const ClipboardSnapshot snapshot = waitForTask(ClipboardSnapshot::take(*clipboard));
    ASSERT_TRUE(snapshot.item.isEmpty());

    ASSERT_TRUE(writeClipboardAttempt(QStringLiteral("transcript"), *clipboard).verified);
    snapshot.restore(*clipboard);
    EXPECT_NE(xclip({ QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TARGETS") }).exitCode, 0);
    EXPECT_TRUE(waitFor(clipboard->readItem()).item.isEmpty());
    EXPECT_FALSE(clipboard->text().has_value());
}

TEST_F(ClipboardIntegration, TypesTheOwnerCannotDeliverAreLeftOut)
{
    takeOverAsPeer({ QStringLiteral("UTF8_STRING=kept"), QStringLiteral("application/x-stuck!"), QStringLiteral("?"),
        QStringLiteral("text/html=<i>kept</i>") });

    const ClipboardSnapshot snapshot = waitForTask(ClipboardSnapshot::take(*clipboard));
    EXPECT_EQ(snapshot.item,
        (ClipboardItem { { QStringLiteral("UTF8_STRING"), "kept" }, { QStringLiteral("text/html"), "<i>kept</i>" } }));
    // The type that never arrives is named; the one the owner refuses is no content.
    EXPECT_EQ(snapshot.missed, QStringList { QStringLiteral("application/x-stuck") });
}

// Another owner is read on a thread of the clipboard's, which it joins as it goes: a read that an
// owner keeps waiting ends then and there, not at the read's limits.
TEST_F(ClipboardIntegration, GoingAwayEndsAReadAnOwnerKeepsWaiting)
{
    takeOverAsPeer({ QStringLiteral("application/x-stuck!"), QStringLiteral("UTF8_STRING=kept") });
    const QFuture<ClipboardRead> reading = clipboard->readItem();
    ASSERT_TRUE(runUntil([&] { return peer->lines().contains(QStringLiteral("request application/x-stuck")); }));

    const auto started = std::chrono::steady_clock::now();
    clipboard.reset();
    // The owner would be waited for four seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(reading.isFinished());
}

TEST_F(ClipboardIntegration, TargetsThatActOnTheOwnersDocumentAreNeverRequested)
{
    takeOverAsPeer({ QStringLiteral("DELETE=x"), QStringLiteral("UTF8_STRING=selected words"),
        QStringLiteral("INSERT_SELECTION=x"), QStringLiteral("MULTIPLE=x") });
    EXPECT_EQ(waitForTask(ClipboardSnapshot::take(*clipboard)).item,
        (ClipboardItem { { QStringLiteral("UTF8_STRING"), "selected words" } }));
    EXPECT_EQ(peer->linesAfterReady(2),
        (QStringList { QStringLiteral("request TARGETS"), QStringLiteral("request UTF8_STRING") }));
}

TEST_F(ClipboardIntegration, LargeDataArrivesInPieces)
{
    // Larger than one request may carry, so the owner hands it over incrementally.
    QByteArray large(1536 * 1024, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char('a' + i % 26);
    const quint64 before = clipboard->changeCount();
    ASSERT_EQ(
        xclip({ QStringLiteral("-i"), QStringLiteral("-t"), QStringLiteral("application/x-large") }, large).exitCode,
        0);
    ASSERT_TRUE(runUntil([&] { return clipboard->changeCount() != before; }));

    const ClipboardSnapshot snapshot = waitForTask(ClipboardSnapshot::take(*clipboard));
    ASSERT_TRUE(snapshot.item.contains(QStringLiteral("application/x-large")));
    const QByteArray read = snapshot.item.value(QStringLiteral("application/x-large"));
    EXPECT_EQ(read.size(), large.size());
    EXPECT_TRUE(read == large); // not EXPECT_EQ: a failure would print megabytes
}

// A screenshot copied in a GTK 3 application: GTK encodes the 3840x2160 image anew for each of its
// types when asked, and this owner answers each request late besides. The snapshot waits for every
// type while the main loop runs on, and the restored clipboard offers the image as the owner did,
// byte for byte.
TEST_F(ClipboardIntegration, ALargeImageThatTheOwnerEncodesSlowlyComesBackWhole)
{
    const QTemporaryDir encodings;
    QProcess owner;
    owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const quint64 before = clipboard->changeCount();
    owner.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(QUORVANTIS_IMAGE_OWNER_WINDOW), encodings.path() });
    ASSERT_TRUE(runUntil([&] { return owner.canReadLine() || owner.state() == QProcess::NotRunning; },
        std::chrono::seconds(60)));
    ASSERT_EQ(owner.readLine().trimmed(), QByteArray("ready"))
        << "python3-gi and GTK 3's introspection data are needed";
    ASSERT_TRUE(runUntil([&] { return clipboard->changeCount() != before; }));

    // A timer of the main loop's fires throughout the read, which lasts seconds.
    QTimer tick;
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(std::chrono::milliseconds(20));
    const SharedTask<ClipboardSnapshot> taking(ClipboardSnapshot::take(*clipboard));
    EXPECT_FALSE(taking.isFinished());
    const ClipboardSnapshot snapshot = waitFor(taking.future(), std::chrono::seconds(60));
    tick.stop();
    EXPECT_GE(ticks, 25);

    for (const char *type : { "image/png", "image/jpeg", "image/bmp", "image/x-bmp", "image/tiff" })
        EXPECT_TRUE(snapshot.item.contains(QString::fromLatin1(type))) << type;
    // GTK refuses the icon types for an image this large: nothing of the clipboard was lost.
    EXPECT_EQ(snapshot.missed, QStringList());
    ASSERT_TRUE(writeClipboardAttempt(QStringLiteral("transcript"), *clipboard).verified);
    snapshot.restore(*clipboard);
    owner.terminate();
    owner.waitForFinished();

    for (const QString &kind : { QStringLiteral("png"), QStringLiteral("bmp") }) {
        QFile encoded(encodings.filePath(QStringLiteral("image.") + kind));
        ASSERT_TRUE(encoded.open(QIODevice::ReadOnly));
        const QByteArray served = readAs(QStringLiteral("image/") + kind);
        EXPECT_EQ(served.size(), encoded.size()) << kind.toStdString();
        EXPECT_TRUE(served == encoded.readAll()) << kind.toStdString(); // not EXPECT_EQ: megabytes
    }
}

// Qt on another platform plugin while DISPLAY is set: it may hand out an X11 interface with no
// connection behind it. The check runs in a copy of this program started on the offscreen plugin.
TEST(ClipboardOnAnotherPlatform, OffscreenApplicationReadsAnotherOwnerOverItsOwnConnection)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        QProcess copy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=ClipboardOnAnotherPlatform.*") });
        ASSERT_TRUE(copy.waitForFinished(30000));
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy.exitCode(), 0) << copy.readAll().toStdString();
        return;
    }
    TestPeer owner({ QStringLiteral("clipboard"), QStringLiteral("UTF8_STRING=from another client") });
    ASSERT_TRUE(owner.waitUntilReady());
    const std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::create();
    ASSERT_TRUE(clipboard);
    EXPECT_FALSE(clipboard->ownsContents());
    EXPECT_EQ(clipboard->text(), QStringLiteral("from another client"));
}
}
