// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/toolkit/ReadingOrder.h>

#include <QWidget>

#include <gtest/gtest.h>

#include <array>

namespace ReadingOrderTest {

// The shown children end in the order given, whatever order they were made in; the other children
// keep theirs, and children already in order are not moved.
TEST(ReadingOrder, PutsTheShownChildrenInTheOrderGiven)
{
    const struct {
        const char *name;
        std::array<int, 3> shown; // by the order the children were made
        bool moves;
    } cases[] = {
        { "in order", { 0, 1, 2 }, false },
        { "the last made first", { 2, 0, 1 }, true },
        { "reversed", { 2, 1, 0 }, true },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        QWidget parent;
        auto *before = new QWidget(&parent);
        const std::array<QWidget *, 3> made { new QWidget(&parent), new QWidget(&parent), new QWidget(&parent) };
        auto *after = new QWidget(&parent);
        const QList<QWidget *> shown { made[each.shown[0]], made[each.shown[1]], made[each.shown[2]] };

        keepReadingOrder(shown);

        QList<QWidget *> rows;
        QList<QWidget *> others;
        for (QObject *child : parent.children())
            (shown.contains(child) ? rows : others).append(static_cast<QWidget *>(child));
        EXPECT_EQ(rows, shown);
        EXPECT_EQ(others, (QList<QWidget *> { before, after }));
        EXPECT_EQ(parent.children().constLast() == shown.constLast(), each.moves);
    }
}

} // namespace ReadingOrderTest
