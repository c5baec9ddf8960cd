// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar in the view host, beside an empty page area, on the real X display and accessibility
// bus of scripts/ci-services: walked by XTest Tab, its current row read over AT-SPI as selected, and
// driven by Space and Escape as a person at the keyboard drives it.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace {
using namespace std::chrono_literals;

const QString kSidebarViewHost = QStringLiteral(QUORVANTIS_VIEW_HOST);
// Shared by both tests, so that the rows are laid out in the same space in each scenario.
const QSize kSidebarHostSize { 480, 640 };

// Tab from the focused element reaches `names` in turn.
void sidebarTabThrough(AccessibleTree &tree, X11TestKeys &hands, qint32 pid, const QStringList &names)
{
    // The order of `names` is the expected focus order. The focus is awaited after each key, so
    // that the next Tab starts from the element just checked.
    for (const QString &name : names) {
        // Puts the name into the message of a failure in this round of the loop, which otherwise
        // would not tell which row was missed.
        SCOPED_TRACE(name.toStdString());
        hands.tap(XK_Tab);
        const AccessibleNode focused = waitFor(tree.nextFocus(pid, name, 5s), 10s);
        EXPECT_TRUE(focused.has(QStringLiteral("focused")));
    }
}

// The host's published values once `reached` holds for them; none when the host stopped answering.
std::optional<QJsonObject> sidebarHostState(ViewHostProcess &host, const std::function<bool(const QJsonObject &)> &reached)
{
    // Declared outside the condition so that the last answer is returned even when `reached` never
    // held. Callers therefore check twice: that there is an answer, and that it has the value they
    // waited for.
    std::optional<QJsonObject> state;
    runUntil([&] {
        state = host.state();
        // No answer ends the wait at once, since asking a host that has stopped answering again
        // would only use up the time.
        return !state || reached(*state);
    });
    return state;
}

int sidebarRefreshCalls(const QJsonObject &state)
{
    // A missing "calls" or "refresh" reads as 0, so a state without any refresh needs no special
    // case. {"calls": {"refresh": 2}} gives 2.
    return state.value(QStringLiteral("calls")).toObject().value(QStringLiteral("refresh")).toInt();
}

using SidebarIntegration = DeterministicViewFixture;

TEST_F(SidebarIntegration, TabWalksTheRowsAndSpaceChoosesTheLibraryAndOpensTheProfileMenu)
{
    AccessibleTree tree;
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    ViewHostProcess host(kSidebarViewHost,
                         { .view = QStringLiteral("sidebar"), .scenario = QStringLiteral("library"), .size = kSidebarHostSize });
    ASSERT_TRUE(host.isReady());

    const AccessibleNode before = waitFor(tree.application(host.pid(), 10s), 15s);
    const AccessibleNode *newRecording = before.find(QStringLiteral("push button"), QStringLiteral("New recording"));
    ASSERT_NE(newRecording, nullptr) << before.outline();
    EXPECT_TRUE(newRecording->has(QStringLiteral("selected"))) << "the recorder page is the one shown";
    const AccessibleNode *library = before.find(QStringLiteral("push button"), QStringLiteral("Library"));
    ASSERT_NE(library, nullptr);
    EXPECT_FALSE(library->has(QStringLiteral("selected")));

    // The opening focus is awaited before the first key; a Tab sent earlier would have no known
    // starting point.
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("New recording"), 5s), 10s);
    // Eleven Tabs over ten stops: the tenth comes round to "New recording", where the walk began,
    // and the eleventh leaves the focus on "Library" for the Space that follows.
    sidebarTabThrough(tree, hands, host.pid(),
                      { QStringLiteral("Library"), QStringLiteral("Paste history"), QStringLiteral("Open Ideas for the offsite"),
                        QStringLiteral("Open Bug report"), QStringLiteral("Open Weekly summary"),
                        QStringLiteral("Open Interview follow-up"), QStringLiteral("Open Release checklist"),
                        QStringLiteral("Profile and settings, Avery Quinn"), QStringLiteral("Update Quorvantis"),
                        QStringLiteral("New recording"), QStringLiteral("Library") });

    const std::optional<QJsonObject> start = host.state();
    ASSERT_TRUE(start);
    // The session may have refreshed before the key is pressed, so the count is compared with this
    // one and not with a fixed number.
    const int refreshes = sidebarRefreshCalls(*start);
    hands.tap(XK_space);
    // Waits for the page and the refresh together, as one may be published before the other. "More
    // than" ends the wait on a surplus call too, which the exact check below then catches: from 1,
    // both 2 and 3 end it, but only 2 passes.
    const std::optional<QJsonObject> chosen = sidebarHostState(host, [&](const QJsonObject &state) {
        return state.value(QStringLiteral("page")) == QStringLiteral("library") && sidebarRefreshCalls(state) > refreshes;
    });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->value(QStringLiteral("page")), QStringLiteral("library"));
    EXPECT_EQ(sidebarRefreshCalls(*chosen), refreshes + 1);

    // A new reading is needed, because `before` still describes the tree as it was when the
    // recorder page was shown.
    const AccessibleNode after = waitFor(tree.application(host.pid(), 10s), 15s);
    const AccessibleNode *chosenRow = after.find(QStringLiteral("push button"), QStringLiteral("Library"));
    ASSERT_NE(chosenRow, nullptr);
    EXPECT_TRUE(chosenRow->has(QStringLiteral("selected"))) << "the Library row is read as the current one";

    // Space left the focus on "Library", so the walk continues from there, seven Tabs to the
    // profile row.
    sidebarTabThrough(tree, hands, host.pid(),
                      { QStringLiteral("Paste history"), QStringLiteral("Open Ideas for the offsite"),
                        QStringLiteral("Open Bug report"), QStringLiteral("Open Weekly summary"),
                        QStringLiteral("Open Interview follow-up"), QStringLiteral("Open Release checklist"),
                        QStringLiteral("Profile and settings, Avery Quinn") });
    hands.tap(XK_space);
    const std::optional<QJsonObject> presented = sidebarHostState(
        host, [](const QJsonObject &state) { return state.value(QStringLiteral("profilePresented")).toBool(); });
    // Only shows that the host still answers; the wait also ends without an answer, or with the
    // menu still closed when time runs out.
    ASSERT_TRUE(presented);
    EXPECT_TRUE(presented->value(QStringLiteral("profilePresented")).toBool()) << "Space opened no profile menu";
}

TEST_F(SidebarIntegration, EscapeInTheSettingsModeReturnsToTheRecorder)
{
    AccessibleTree tree;
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    ViewHostProcess host(kSidebarViewHost,
                         { .view = QStringLiteral("sidebar"), .scenario = QStringLiteral("settings"), .size = kSidebarHostSize });
    ASSERT_TRUE(host.isReady());
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Back to app"), 5s), 10s);
    // Moves the focus through the search field and on to a settings row, so Escape is pressed on
    // the row and not in the field, where it could have a meaning of its own.
    sidebarTabThrough(tree, hands, host.pid(), { QStringLiteral("Search settings"), QStringLiteral("General") });

    hands.tap(XK_Escape);
    // The page changes some time after the key, so it is awaited before it is checked.
    const std::optional<QJsonObject> state = sidebarHostState(
        host, [](const QJsonObject &state) { return state.value(QStringLiteral("page")) == QStringLiteral("recorder"); });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->value(QStringLiteral("page")), QStringLiteral("recorder")) << "Escape stayed on the settings page";
}
}
