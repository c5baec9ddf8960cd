// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QRectF>
#include <QString>

#include <optional>

class QWidget;

// What the toolbar gallery measured of the main window in one state, in the coordinates of the
// window's client area (the frame).
struct ToolbarGeometry {
    QString state {};
    // The actions item's own size; none when the toolbar or the item is missing.
    std::optional<QSizeF> actionsSize {};
    // The actions item in the frame.
    QRectF actions {};
    // The width the actions ask for in the session's state.
    double expectedActionsWidth = 0;
    QRectF frame {};
    bool sidebarVisible = true;
    // On a transcript page with a title field: the field in the frame, and what its parent says
    // about its layout (titleParentSummary).
    std::optional<QRectF> title {};
    QString titleSummary {};
};

// The actions 24 px high and as wide as they ask for (each within 1 px) and at least 4 px inside
// the frame's right edge; a title between the sidebar (from 220.5 while it shows) and the actions,
// on their centre line within 1 px. Returns the state's record ("state", "actionsX",
// "actionsWidth", and "titleX", "titleWidth" with a title); throws ProductError naming the first
// check that failed.
QJsonObject checkToolbarGeometry(const ToolbarGeometry &geometry);

// The client area exactly as wide as `content` and at least as high, and its picture taken;
// otherwise throws ProductError.
void checkToolbarFrame(const QSizeF &frame, const QSize &content, bool rendered);

// The title view's geometrySummary when `title` sits in one, else "parent=" and what its parent is.
QString titleParentSummary(const QWidget &title);
