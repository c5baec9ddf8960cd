// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript page in the view host, used by keyboard alone and read over AT-SPI as a
// screen-reader user meets it: Tab through its controls and texts in reading order, Space to play.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace {
using namespace std::chrono_literals;

const QString kTranscriptHost = QStringLiteral(QUORVANTIS_VIEW_HOST);
const ViewHostOptions kTranscriptOptions { .view = QStringLiteral("transcript"), .scenario = QStringLiteral("transcript"),
                                           .size = { 1000, 640 } };
const QString kFirstSegment = QStringLiteral(
    "Morning, everyone. Quick round today: what shipped yesterday, what is blocked, and who needs a second pair of "
    "eyes before the release branch is cut on Thursday.");
const QString kSecondSegment =
    QStringLiteral("The importer now keeps the original timestamps, so the Library sorts older recordings correctly again.");
const QString kThirdSegment =
    QStringLiteral("Blocked on the signing certificate; I will ask the infrastructure team after this call.");

// The first element named `name`, of any role, depth first.
const AccessibleNode *namedNode(const AccessibleNode &node, const QString &name)
{
    if (node.name == name)
        return &node;
    for (const AccessibleNode &child : node.children) {
        if (const AccessibleNode *found = namedNode(child, name))
            return found;
    }
    return nullptr;
}

using TranscriptPageIntegration = DeterministicViewFixture;

TEST_F(TranscriptPageIntegration, TabWalksThePageInReadingOrder)
{
    AccessibleTree tree;
    ViewHostProcess host(kTranscriptHost, kTranscriptOptions);
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    // The segment's text is there for a screen reader to read and move through.
    const AccessibleNode *first = namedNode(application, kFirstSegment);
    ASSERT_NE(first, nullptr) << application.outline();
    EXPECT_EQ(first->text, kFirstSegment);

    // The window gives the first control the focus: Tab goes on from there and comes round to it.
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    for (const QString &name : { QStringLiteral("Playback position"), QStringLiteral("Playback speed"),
                                 QStringLiteral("Play from 00:00"), kFirstSegment, QStringLiteral("Play from 00:05"),
                                 kSecondSegment, QStringLiteral("Play from 00:09"), kThirdSegment,
                                 QStringLiteral("View paste history"), QStringLiteral("Play recording") }) {
        hands.tap(XK_Tab);
        const AccessibleNode reached = waitFor(tree.nextFocus(host.pid(), name, 5s), 10s);
        EXPECT_TRUE(reached.has(QStringLiteral("enabled"))) << name.toStdString();
    }
}

TEST_F(TranscriptPageIntegration, SpaceOnPlayPlaysTheRecording)
{
    AccessibleTree tree;
    ViewHostProcess host(kTranscriptHost, kTranscriptOptions);
    ASSERT_TRUE(host.isReady());
    waitFor(tree.application(host.pid(), 10s), 15s);

    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    // Away from the first control and back, so that its focus is seen.
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Playback position"), 5s), 10s);
    hands.press(XK_Shift_L);
    hands.tap(XK_Tab);
    hands.release(XK_Shift_L);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Play recording"), 5s), 10s);
    hands.tap(XK_space);
    const bool pauses = runUntil(
        [&] {
            const AccessibleNode application = waitFor(tree.application(host.pid(), 5s), 10s);
            return application.find(QStringLiteral("push button"), QStringLiteral("Pause playback")) != nullptr;
        },
        10s);
    EXPECT_TRUE(pauses) << waitFor(tree.application(host.pid(), 5s), 10s).outline();
}
}
