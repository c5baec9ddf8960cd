// SPDX-License-Identifier: GPL-3.0-or-later
// The Library page in the view host over twelve recordings, used by keyboard alone and read over
// AT-SPI as a screen-reader user meets it.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace LibraryPageIntegrationTest {
using namespace std::chrono_literals;

const QString kLibraryHost = QStringLiteral(QUORVANTIS_VIEW_HOST);
const QString kOpen = QStringLiteral("Open ");
const QString kActions = QStringLiteral("Recording actions");
// The open buttons of the scenario's twelve recordings, as the list shows them.
const QStringList kRowsNewestFirst {
    QStringLiteral("Open Budget questions, 02:24"), QStringLiteral("Open Reading list, 02:12"),
    QStringLiteral("Open Podcast outline, 02:00"),  QStringLiteral("Open Ideas for the offsite, 01:48"),
    QStringLiteral("Open Bug report, 01:36"),       QStringLiteral("Open Weekly summary, 01:24"),
    QStringLiteral("Open Interview follow-up, 01:12"), QStringLiteral("Open Release checklist, 01:00"),
    QStringLiteral("Open Grocery list, 00:48"),     QStringLiteral("Open Reply to Jordan, 00:36"),
    QStringLiteral("Open Design review, 00:24"),    QStringLiteral("Open Standup notes, 00:12"),
};

// The names of the rows' open buttons in the tree, in its order.
QStringList openButtons(const AccessibleNode &node)
{
    QStringList names;
    if (node.role == QLatin1String("push button") && node.name.startsWith(kOpen))
        names.append(node.name);
    for (const AccessibleNode &child : node.children)
        names.append(openButtons(child));
    return names;
}

QString hostPage(ViewHostProcess &host)
{
    const std::optional<QJsonObject> state = host.state();
    return state ? state->value(QStringLiteral("page")).toString() : QString();
}

class LibraryPageIntegration : public DeterministicViewFixture {
protected:
    AccessibleTree tree;
    ViewHostProcess host { kLibraryHost, { .view = QStringLiteral("library"), .scenario = QStringLiteral("library-twelve"),
                                           .size = { 720, 560 } } };
    X11TestKeys hands;

    AccessibleNode application() { return waitFor(tree.application(host.pid(), 10s), 15s); }
    AccessibleNode focusOn(const QString &name) { return waitFor(tree.nextFocus(host.pid(), name, 5s), 10s); }
    AccessibleNode tabTo(const QString &name)
    {
        hands.tap(XK_Tab);
        return focusOn(name);
    }
    AccessibleNode backTo(const QString &name)
    {
        hands.press(XK_Shift_L);
        hands.tap(XK_Tab);
        hands.release(XK_Shift_L);
        return focusOn(name);
    }
};

TEST_F(LibraryPageIntegration, TabWalksTheRowsInOrderAndReturnOpensOne)
{
    ASSERT_TRUE(host.isReady());
    ASSERT_TRUE(hands.isOpen());
    // The window opens with the focus in the search field, a single-line text a user can edit.
    const AccessibleNode field = focusOn(QStringLiteral("Search recordings"));
    EXPECT_EQ(field.role, QStringLiteral("text"));
    EXPECT_TRUE(field.has(QStringLiteral("editable")));
    tabTo(QStringLiteral("Refresh recordings"));
    // Newest first; Tab scrolls on past the rows the window shows at first.
    for (const QString &row : kRowsNewestFirst.first(7)) {
        SCOPED_TRACE(row.toStdString());
        const AccessibleNode open = tabTo(row);
        EXPECT_EQ(open.role, QStringLiteral("push button"));
        tabTo(kActions);
    }

    // From a row, Page Down moves the focus a viewful of rows on, Home to the first row and End to
    // the last, each scrolled into the tree with the focus, named, its actions one Tab away.
    backTo(QStringLiteral("Open Interview follow-up, 01:12"));
    hands.tap(XK_Page_Down);
    const AccessibleNode further = waitFor(tree.nextFocus(host.pid(), 5s), 10s);
    EXPECT_GT(kRowsNewestFirst.indexOf(further.name), kRowsNewestFirst.indexOf(QStringLiteral("Open Interview follow-up, 01:12")))
        << further.name.toStdString();
    for (const auto &[key, row] : { std::pair { XK_Home, kRowsNewestFirst.constFirst() }, std::pair { XK_End, kRowsNewestFirst.constLast() } }) {
        SCOPED_TRACE(row.toStdString());
        hands.tap(key);
        focusOn(row);
        AccessibleNode scrolled;
        EXPECT_TRUE(runUntil([&] {
            scrolled = application();
            const AccessibleNode *kept = scrolled.find(QStringLiteral("push button"), row);
            return kept && kept->has(QStringLiteral("focused"));
        }, 10s)) << scrolled.outline();
        tabTo(kActions);
        backTo(row);
    }

    hands.tap(XK_Return);
    // The scenario's session shows the recorder page until a row opens a transcript.
    EXPECT_TRUE(runUntil([&] { return hostPage(host).startsWith(QLatin1String("transcript")); }, 5s));
    EXPECT_EQ(hostPage(host), QStringLiteral("transcript(recording-1)"));
}

TEST_F(LibraryPageIntegration, TypingLeavesOnlyTheMatchingRowsInTheTree)
{
    ASSERT_TRUE(host.isReady());
    ASSERT_TRUE(hands.isOpen());
    focusOn(QStringLiteral("Search recordings"));
    for (const unsigned long key : { XK_l, XK_i, XK_s, XK_t })
        hands.tap(key);
    const QStringList matching { QStringLiteral("Open Reading list, 02:12"), QStringLiteral("Open Release checklist, 01:00"),
                                 QStringLiteral("Open Grocery list, 00:48") };
    AccessibleNode filtered;
    EXPECT_TRUE(runUntil([&] {
        filtered = application();
        return openButtons(filtered) == matching;
    }, 10s)) << filtered.outline();
    EXPECT_NE(filtered.find(QStringLiteral("push button"), QStringLiteral("Clear search")), nullptr);
}
}
