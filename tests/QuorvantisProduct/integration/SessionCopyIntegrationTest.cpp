// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisPlatform/linux/X11Clipboard.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>

#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// What another client reads from the desktop clipboard, while our event loop serves the read.
QByteArray clipboardText()
{
    QProcess xclip;
    xclip.start(u"xclip"_s, {u"-selection"_s, u"clipboard"_s, u"-o"_s});
    // The text is handed over by this process when xclip asks for it, so a blocking
    // waitForFinished() would leave the request unanswered. After start() the state is Starting,
    // so the condition does not hold too early; should xclip fail to start, it ends the wait with
    // empty output.
    runUntil([&xclip] { return xclip.state() == QProcess::NotRunning; });
    return xclip.readAllStandardOutput();
}
}

TEST(SessionCopyIntegration, CopiesToTheDesktopClipboardWhileRecording)
{
    std::shared_ptr<X11Clipboard> clipboard = X11Clipboard::create();
    ASSERT_TRUE(clipboard) << "needs an X display (scripts/ci-services)";
    // The session gets a plain pointer to the scheduler. Declared first, the scheduler is
    // destroyed after the session.
    FakeScheduler scheduler;
    const auto driver = std::make_shared<FakeSessionDriver>();
    ProductSession session(ProductSession::Configuration {
        .driver = driver,
        .isPreview = true,
        .scheduler = &scheduler,
        .clipboard = clipboard,
    });
    SessionSnapshot recording;
    recording.phase = RecordingPhase::recording;
    // Sent before the copy, so that the session is in its recording phase when it is asked to
    // copy.
    driver->sendEvent(DriverEvent::snapshot(recording));

    session.copy(u"Grüße aus der Aufnahme."_s);

    // The clipboard's earlier contents, perhaps another client's, are read first.
    ASSERT_TRUE(runUntil([&session] { return session.notice() || session.errorMessage(); }));
    // The wait ends on an error too, so a failed copy shows its message here instead of running
    // into the timeout.
    EXPECT_EQ(session.notice(), u"Copied to clipboard"_s);
    EXPECT_EQ(session.errorMessage(), std::nullopt);
    // The ü and the ß take two bytes each in UTF-8, so a wrong encoding on the way would change
    // the text.
    EXPECT_EQ(QString::fromUtf8(clipboardText()), u"Grüße aus der Aufnahme."_s);
}
