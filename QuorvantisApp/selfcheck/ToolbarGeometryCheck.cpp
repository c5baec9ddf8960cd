// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolbarGeometryCheck.h"

#include <QuorvantisApp/window/RecordingToolbarTitleView.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <cmath>

namespace {
// Judges the measurements of the toolbar gallery and turns each good one into a JSON record, each
// bad one into a ProductError. checkToolbarGeometry works from the values in ToolbarGeometry alone
// and tests the actions' size, then their place, then the title, so the error names the first rule
// broken. The caller fills in titleParentSummary's text beforehand, for use in a title error.
constexpr double kActionsHeight = 24;
constexpr double kTolerance = 1;
constexpr double kActionsRightMargin = 4;
// Widget positions are whole pixels, so a title at 221 passes and one at 220 does not.
constexpr double kTitleLeftWithSidebar = 220.5;
constexpr double kSidebarWidth = 220.0;

QString number(double value)
{
    return RecordingToolbarTitleView::formatted(value);
}

bool within(double value, double expected)
{
    // Strictly less: against a height of 24, whole-pixel sizes of 23 and 25 both fail.
    return std::abs(value - expected) < kTolerance;
}

ProductError didNotFit(const QString &state, const QSizeF &size, double expectedWidth)
{
    // The height stands in the text as "x24" and has to change together with kActionsHeight.
    return ProductError(QStringLiteral("Native toolbar did not fit its visible controls for ") + state + QStringLiteral(": ")
                        + number(size.width()) + u'x' + number(size.height()) + QStringLiteral(", expected ")
                        + number(expectedWidth) + QStringLiteral("x24."));
}

double centreLine(const QRectF &rect)
{
    return rect.top() + rect.height() / 2;
}
}

QJsonObject checkToolbarGeometry(const ToolbarGeometry &geometry)
{
    const QString &state = geometry.state;
    // A missing actions widget is reported as 0x0, in the same words as one of the wrong size.
    if (!geometry.actionsSize)
        throw didNotFit(state, QSizeF(0, 0), geometry.expectedActionsWidth);
    const QSizeF &size = *geometry.actionsSize;
    if (!within(size.width(), geometry.expectedActionsWidth) || !within(size.height(), kActionsHeight))
        throw didNotFit(state, size, geometry.expectedActionsWidth);

    const QRectF &actions = geometry.actions;
    // QRectF::right() is left plus width, so in a frame 1000 wide the actions may reach to 996.
    if (actions.left() < 0 || actions.right() > geometry.frame.right() - kActionsRightMargin)
        throw ProductError(QStringLiteral("Native toolbar actions extend beyond the window for ") + state + u'.');

    QJsonObject record { { QStringLiteral("state"), state },
                         { QStringLiteral("actionsX"), actions.left() },
                         { QStringLiteral("actionsWidth"), actions.width() } };
    // Having no title is no error; the record then has no titleX or titleWidth.
    if (!geometry.title)
        return record;
    const QRectF &title = *geometry.title;
    const double leftBound = geometry.sidebarVisible ? kTitleLeftWithSidebar : 0;
    // The title must lie between the left bound and the actions, on the same centre line. With
    // actions at top 8 and height 24 the line is 20: a title at top 10 with height 19 is at 19.5
    // and passes, with height 18 it is at 19 and fails.
    if (title.left() < leftBound || title.right() > actions.left() || !within(centreLine(title), centreLine(actions)))
        throw ProductError(QStringLiteral("Recording title geometry for ") + state + QStringLiteral(": title ")
                           + number(title.left()) + u',' + number(title.right()) + u',' + number(centreLine(title))
                           + QStringLiteral("; sidebar ") + number(kSidebarWidth) + QStringLiteral("; actions ")
                           + number(actions.left()) + u',' + number(centreLine(actions)) + QStringLiteral("; ")
                           + geometry.titleSummary + u'.');
    record.insert(QStringLiteral("titleX"), title.left());
    record.insert(QStringLiteral("titleWidth"), title.width());
    return record;
}

void checkToolbarFrame(const QSizeF &frame, const QSize &content, bool rendered)
{
    // The width must match exactly, but the height is a minimum, as the toolbar adds to the
    // content's.
    if (frame.width() != content.width() || frame.height() < content.height() || !rendered)
        throw ProductError(QStringLiteral("Unexpected native toolbar geometry."));
}

// Describes where the title sits: a RecordingToolbarTitleView gives its own summary, another
// parent its class and object name.
QString titleParentSummary(const QWidget &title)
{
    const QWidget *parent = title.parentWidget();
    if (const auto *view = qobject_cast<const RecordingToolbarTitleView *>(parent))
        return view->geometrySummary();
    if (!parent)
        return QStringLiteral("parent=none");
    return QStringLiteral("parent=%1 \"%2\"").arg(QString::fromLatin1(parent->metaObject()->className()), parent->objectName());
}
