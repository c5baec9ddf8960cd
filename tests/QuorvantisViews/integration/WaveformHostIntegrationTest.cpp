// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform of a playing recording in the view host, on the real X display and accessibility
// bus: found by name over AT-SPI, focused by Tab and moved by the arrow keys through XTest, and
// left alone while it is disabled.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace {
using namespace std::chrono_literals;

const QString kWaveformHost = QStringLiteral(QUORVANTIS_VIEW_HOST);
const QString kPosition = QStringLiteral("Playback position");

// The position sliders of the host's window in tree order: the plain one, then the waveform.
QList<AccessibleNode> positionSliders(const AccessibleNode &node)
{
    QList<AccessibleNode> found;
    if (node.role == QLatin1String("slider") && node.name == kPosition)
        found.append(node);
    for (const AccessibleNode &child : node.children)
        found += positionSliders(child);
    return found;
}

// The waveform slider once its envelope is drawn: the plain slider before it no longer shows.
std::optional<AccessibleNode> shownWaveform(AccessibleTree &tree, qint32 pid)
{
    std::optional<AccessibleNode> waveform;
    runUntil(
        [&] {
            const QList<AccessibleNode> sliders = positionSliders(waitFor(tree.application(pid, 5s), 10s));
            if (sliders.size() == 2 && !sliders[0].has(QStringLiteral("showing")) && sliders[1].has(QStringLiteral("showing")))
                waveform = sliders[1];
            return waveform.has_value();
        },
        15s);
    return waveform;
}

double playbackTime(ViewHostProcess &host)
{
    const std::optional<QJsonObject> state = host.state();
    return state ? state->value(QStringLiteral("playbackTime")).toDouble(-1) : -1;
}

using WaveformHostIntegration = DeterministicViewFixture;

TEST_F(WaveformHostIntegration, ThePlayedWaveformIsReadFocusedAndMovedByKeys)
{
    AccessibleTree tree;
    ViewHostProcess host(kWaveformHost, { .view = QStringLiteral("waveform"), .scenario = QStringLiteral("playback-waveform"),
                                          .size = { 424, 52 } });
    ASSERT_TRUE(host.isReady());
    const std::optional<AccessibleNode> waveform = shownWaveform(tree, host.pid());
    ASSERT_TRUE(waveform) << "the waveform did not replace the plain slider";
    EXPECT_TRUE(waveform->has(QStringLiteral("enabled")));
    EXPECT_TRUE(waveform->has(QStringLiteral("focusable")));
    EXPECT_EQ(waveform->value, QStringLiteral("3.2"));
    // Qt 6.4 passes no value text over AT-SPI: the position as a person reads it is the description.
    EXPECT_EQ(waveform->description, QStringLiteral("00:03"));

    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    hands.tap(XK_Tab);
    // The tree, not the next focus event: the plain slider the waveform replaced bears the same
    // name, and an event of its own may still be queued.
    const bool focused = runUntil(
        [&] {
            return positionSliders(waitFor(tree.application(host.pid(), 5s), 10s)).value(1).has(QStringLiteral("focused"));
        },
        10s);
    ASSERT_TRUE(focused) << "Tab did not focus the waveform";
    hands.tap(XK_Right);
    EXPECT_TRUE(runUntil([&] { return playbackTime(host) == 4.2; }, 10s)) << "the session is at " << playbackTime(host);
    const QList<AccessibleNode> moved = positionSliders(waitFor(tree.application(host.pid(), 5s), 10s));
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[1].description, QStringLiteral("00:04"));
}

TEST_F(WaveformHostIntegration, AnotherRecordingsWaveformIsDisabledAndRightChangesNothing)
{
    AccessibleTree tree;
    ViewHostProcess host(kWaveformHost, { .view = QStringLiteral("waveform-other"),
                                          .scenario = QStringLiteral("playback-waveform"), .size = { 424, 52 } });
    ASSERT_TRUE(host.isReady());
    const std::optional<AccessibleNode> waveform = shownWaveform(tree, host.pid());
    ASSERT_TRUE(waveform);
    EXPECT_FALSE(waveform->has(QStringLiteral("enabled")));
    EXPECT_EQ(waveform->description, QStringLiteral("00:00"));

    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    hands.tap(XK_Tab);
    hands.tap(XK_Right);
    hands.tap(XK_End);
    // Nothing that happens on them shows in the session within a second.
    EXPECT_FALSE(runUntil([&] { return playbackTime(host) != 3.2; }, 1s)) << "the session is at " << playbackTime(host);
    EXPECT_EQ(positionSliders(waitFor(tree.application(host.pid(), 5s), 10s)).value(1).description, QStringLiteral("00:00"));
}
}
