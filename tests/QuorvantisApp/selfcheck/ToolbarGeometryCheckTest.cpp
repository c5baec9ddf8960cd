// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/selfcheck/ToolbarGeometryCheck.h>
#include <QuorvantisApp/window/RecordingToolbarTitleView.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace ToolbarGeometryCheckTest {
// A transcript state that passes: a 1000 px frame, 166 px of actions 8 px inside its right edge,
// the title from 236 to 700 on the actions' centre line.
ToolbarGeometry passing()
{
    // The numbers agree with each other: the actions end at 826 + 166 = 992, and both centre lines
    // are at 18, from 6 + 12 and 9 + 9. Changing one value here can shift the margins that the
    // rows below depend on.
    return ToolbarGeometry {
        .state = u"transcript"_s,
        .actionsSize = QSizeF(166, 24),
        .actions = QRectF(826, 6, 166, 24),
        .expectedActionsWidth = 166,
        .frame = QRectF(0, 0, 1000, 676),
        .sidebarVisible = true,
        .title = QRectF(236, 9, 464, 18),
        .titleSummary = u"width=480.0, preferred=480.0, actions=166.0, origin=220.0, window=true"_s,
    };
}

struct Case {
    const char *name;
    // Changes a fresh copy of the passing geometry, so a row fails only for what it altered
    // itself.
    std::function<void(ToolbarGeometry &)> rig;
    // Empty: passes.
    QString failure {};
};

const QString kDidNotFit = u"Native toolbar did not fit its visible controls for transcript: "_s;
const QString kBeyond = u"Native toolbar actions extend beyond the window for transcript."_s;
// The title part of the message lists left edge, right edge and centre line, to one decimal.
// Moving the title down by 1 therefore gives 236.0,700.0,19.0.
const QString kTitle = u"Recording title geometry for transcript: title "_s;
// The tail gives the sidebar's edge, then the actions' left edge and centre line, then the title
// summary as it stands in the geometry. No title row touches these, so one constant serves them
// all.
const QString kTitleTail = u"; sidebar 220.0; actions 826.0,18.0; width=480.0, preferred=480.0, actions=166.0, origin=220.0, window=true."_s;

// The rows sit in pairs on both sides of a limit. A size may be off by 0.99 but not by 1.0.
// Actions moved to 830 end at 996 and pass, while 831 ends at 997 and fails. A title may start at
// 220.5 but not at 220.4, half a pixel past the sidebar's edge at 220. setLeft and setRight move
// one edge and keep the other, so those rows change the title's width, whereas translate moves it
// whole.
const Case kCases[] = {
    { "as laid out", [](ToolbarGeometry &) {} },
    { "actions 0.99 wider than asked", [](ToolbarGeometry &g) { g.actionsSize = QSizeF(166.99, 24); } },
    { "actions 1.0 wider than asked", [](ToolbarGeometry &g) { g.actionsSize = QSizeF(167, 24); },
      kDidNotFit + u"167.0x24.0, expected 166.0x24."_s },
    { "actions 0.5 higher", [](ToolbarGeometry &g) { g.actionsSize = QSizeF(166, 24.5); } },
    { "actions 1.0 lower", [](ToolbarGeometry &g) { g.actionsSize = QSizeF(166, 23); },
      kDidNotFit + u"166.0x23.0, expected 166.0x24."_s },
    { "no actions item", [](ToolbarGeometry &g) { g.actionsSize.reset(); }, kDidNotFit + u"0.0x0.0, expected 166.0x24."_s },
    { "actions 4 inside the right edge", [](ToolbarGeometry &g) { g.actions.moveLeft(830); } },
    { "actions 3 inside the right edge", [](ToolbarGeometry &g) { g.actions.moveLeft(831); }, kBeyond },
    { "actions left of the window", [](ToolbarGeometry &g) { g.actions.moveLeft(-0.5); }, kBeyond },
    { "title from 220.5", [](ToolbarGeometry &g) { g.title->setLeft(220.5); } },
    { "title from 220.4", [](ToolbarGeometry &g) { g.title->setLeft(220.4); },
      kTitle + u"220.4,700.0,18.0"_s + kTitleTail },
    { "title from 0 with the sidebar hidden", [](ToolbarGeometry &g) { g.sidebarVisible = false; g.title->setLeft(0); } },
    { "title into the actions", [](ToolbarGeometry &g) { g.title->setRight(826.5); },
      kTitle + u"236.0,826.5,18.0"_s + kTitleTail },
    { "title 1 below the actions' centre line", [](ToolbarGeometry &g) { g.title->translate(0, 1); },
      kTitle + u"236.0,700.0,19.0"_s + kTitleTail },
    { "title 0.5 below the actions' centre line", [](ToolbarGeometry &g) { g.title->translate(0, 0.5); } },
};

TEST(ToolbarGeometryCheckTest, EachCheckFailsWithItsMessage)
{
    for (const Case &row : kCases) {
        SCOPED_TRACE(row.name);
        ToolbarGeometry geometry = passing();
        row.rig(geometry);
        try {
            const QJsonObject record = checkToolbarGeometry(geometry);
            // A row that should fail but returns a record is reported here. A row that should pass
            // but throws is caught below, where its message differs from the empty text.
            EXPECT_TRUE(row.failure.isEmpty()) << "passed";
            // Reading the title is allowed because no row removes it.
            EXPECT_EQ(record.value(u"titleX"_s).toDouble(), geometry.title->left());
        } catch (const ProductError &error) {
            EXPECT_EQ(error.description(), row.failure);
        }
    }
}

TEST(ToolbarGeometryCheckTest, RecordsHaveTitleKeysOnlyWithATitle)
{
    EXPECT_EQ(checkToolbarGeometry(passing()),
              (QJsonObject { { u"state"_s, u"transcript"_s }, { u"actionsX"_s, 826.0 }, { u"actionsWidth"_s, 166.0 },
                             { u"titleX"_s, 236.0 }, { u"titleWidth"_s, 464.0 } }));
    ToolbarGeometry history = passing();
    history.state = u"history"_s;
    history.title.reset();
    // QJsonObject returns its keys sorted, so this order does not depend on how the record was
    // filled. Without a title the keys are left out, not set to zero.
    EXPECT_EQ(checkToolbarGeometry(history).keys(), (QStringList { u"actionsWidth"_s, u"actionsX"_s, u"state"_s }));
}

TEST(ToolbarGeometryCheckTest, TheFrameIsExactlyAsWideAndAtLeastAsHigh)
{
    // The frame may be higher than the content, here 692 against 640, but its width has to match.
    EXPECT_NO_THROW(checkToolbarFrame(QSizeF(1000, 692), QSize(1000, 640), true));
    EXPECT_NO_THROW(checkToolbarFrame(QSizeF(800, 520), QSize(800, 520), true));
    // Each entry breaks one condition alone: half a pixel too narrow, one pixel too low, or not
    // rendered.
    for (const auto &[frame, rendered] : { std::pair { QSizeF(999.5, 692), true }, std::pair { QSizeF(1000, 639), true },
                                           std::pair { QSizeF(1000, 692), false } }) {
        try {
            checkToolbarFrame(frame, QSize(1000, 640), rendered);
            ADD_FAILURE() << frame.width() << "x" << frame.height() << " passed";
        } catch (const ProductError &error) {
            EXPECT_EQ(error.description(), u"Unexpected native toolbar geometry."_s);
        }
    }
}

TEST(ToolbarGeometryCheckTest, TheTitleSummaryNamesAParentOutsideTheTitleView)
{
    RecordingToolbarTitleView view;
    EXPECT_EQ(titleParentSummary(view.label()), view.geometrySummary());
    QWidget elsewhere;
    elsewhere.setObjectName(u"quorvantis.elsewhere"_s);
    // Declared after its parent, so it is destroyed first and detaches itself; the parent would
    // otherwise try to delete an object on the stack.
    QLabel title(&elsewhere);
    EXPECT_EQ(titleParentSummary(title), u"parent=QWidget \"quorvantis.elsewhere\""_s);
    QLabel alone;
    EXPECT_EQ(titleParentSummary(alone), u"parent=none"_s);
}

}
