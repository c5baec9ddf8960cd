// SPDX-License-Identifier: GPL-3.0-or-later
// The paste history in the view host, used by keyboard alone and read over AT-SPI as a
// screen-reader user meets it.
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/library/PasteDeliveryPresentation.h>

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>
#include <tests/support/views/SessionScenario.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace PasteHistoryIntegrationTest {
using namespace std::chrono_literals;

const QString kPasteHistoryHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

// Every name in the tree below `node`.
void collectNames(const AccessibleNode &node, QStringList &names)
{
    names.append(node.name);
    for (const AccessibleNode &child : node.children)
        collectNames(child, names);
}

using PasteHistoryIntegration = DeterministicViewFixture;

TEST_F(PasteHistoryIntegration, TheListAndTheDetailsAreUsedByKeyboardAlone)
{
    // The receipts as the scenario lists them, for their texts.
    SessionScenario expected(QStringLiteral("paste-history"));
    const QList<PasteReceipt> receipts = expected.session().pasteReceipts();
    ASSERT_EQ(receipts.size(), SessionScenario::kPasteHistoryReceipts);

    AccessibleTree tree;
    ViewHostProcess host(kPasteHistoryHost, { .view = QStringLiteral("paste-history"),
                                              .scenario = QStringLiteral("paste-history"),
                                              .size = { 900, 780 } });
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    QStringList names;
    collectNames(application, names);
    // Each status symbol is named by its presentation's title and detail.
    for (const PasteReceipt &receipt : receipts) {
        const PasteDeliveryPresentation presentation(receipt.delivery);
        EXPECT_TRUE(names.contains(presentation.title + QStringLiteral(". ") + presentation.detail))
            << receipt.id.toStdString() << "\n" << application.outline();
    }

    // The window came up with the search field focused; Tab goes through every row and the footer
    // and comes round.
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    for (const PasteReceipt &receipt : receipts) {
        SCOPED_TRACE(receipt.id.toStdString());
        hands.tap(XK_Tab);
        const QString text = receipt.text.isEmpty() ? QStringLiteral("Text not retained") : receipt.text;
        const AccessibleNode button = waitFor(tree.nextFocus(host.pid(), text, 5s), 10s);
        EXPECT_EQ(button.role, QStringLiteral("push button"));
        hands.tap(XK_Tab);
        waitFor(tree.nextFocus(host.pid(), QStringLiteral("Paste receipt actions"), 5s), 10s);
    }
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Clear history\u2026"), 5s), 10s);
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Search pasted text"), 5s), 10s);

    // Return on the first row's text opens its details, with the keyboard on the back button.
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(host.pid(), receipts.front().text, 5s), 10s);
    hands.tap(XK_Return);
    const AccessibleNode back = waitFor(tree.nextFocus(host.pid(), QStringLiteral("Back to paste history"), 5s), 10s);
    EXPECT_EQ(back.role, QStringLiteral("push button"));

    // Escape returns to the list, on the receipt it left.
    hands.tap(XK_Escape);
    waitFor(tree.nextFocus(host.pid(), receipts.front().text, 5s), 10s);
    const AccessibleNode list = waitFor(tree.application(host.pid(), 10s), 15s);
    EXPECT_EQ(list.find(QStringLiteral("push button"), QStringLiteral("Back to paste history")), nullptr) << list.outline();
}
}
