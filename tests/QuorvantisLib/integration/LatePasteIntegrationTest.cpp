// SPDX-License-Identifier: GPL-3.0-or-later
// A paste into a GTK 3 entry that fetches the clipboard two seconds after Ctrl+V, long after the
// paste's checks have ended: the entry receives the transcript, not the user's earlier clipboard,
// which comes back once the entry has fetched the transcript.
#include "EditorDesktop.h"

#include <QuorvantisPlatform/AccessibilityTrust.h>

namespace {

using namespace std::chrono_literals;

const QString kLatePasteWindow = QStringLiteral(QUORVANTIS_LATE_PASTE_WINDOW);
const QString kTranscript = QStringLiteral("taken two seconds late");
const QString kUsersClipboard = QStringLiteral("what the user had copied");

class LatePaste : public EditorDesktop {};

TEST_F(LatePaste, TheTargetGetsTheTranscriptAndTheUserTheirClipboardAfterwards)
{
    ASSERT_NO_FATAL_FAILURE(requireServices("/usr/bin/python3"));
    ASSERT_TRUE(requestAccessibilityTrust());
    const std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    ASSERT_TRUE(accessibility);
    QFile received(home.filePath(QStringLiteral("received")));
    EditorProcess window(QStringLiteral("/usr/bin/python3"), {kLatePasteWindow, received.fileName()},
                         home.filePath(QStringLiteral("window")));
    ASSERT_TRUE(cameToTheFront(window)) << "python3-gi and GTK 3's introspection data are needed: run scripts/install-deps";
    ASSERT_TRUE(runUntil(
        [&] { return waitFor(accessibility->hasApplication(window.pid(), Deadline(systemClock(), systemClock().now() + 1s))); },
        20s));
    ASSERT_TRUE(clipboard->setText(kUsersClipboard));

    const QString status = paste(*accessibility, window, kTranscript);
    const auto receivedText = [&received] {
        if (!received.open(QIODevice::ReadOnly))
            return QString();
        const QString text = QString::fromUtf8(received.readAll());
        received.close();
        return text;
    };
    runUntil([&] { return !receivedText().isEmpty(); }, 5s);
    EXPECT_EQ(receivedText(), kTranscript + QLatin1Char('\n')) << status.toStdString() << '\n' << deliveryLog();
    EXPECT_EQ(clipboard->text(), kUsersClipboard);
}
}
