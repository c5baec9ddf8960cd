// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LibraryArrangement.h"

#include <QuorvantisViews/toolkit/RepeatedPass.h>

#include <QHash>
#include <QWidget>

class ProductSession;
class QLabel;
class QScrollArea;
class RecordingRow;
struct ViewContext;

// The Library's recordings as the content of the page's scroll view: one group per entry, its day
// heading, its row and the divider under it (LibraryDayPlacement), 24 px in from the sides and
// above the bottom. It is as tall as all groups, but rows and headings exist only for the groups in
// the viewport and one beyond it on each side (so that Tab reaches the next row and scrolls it in),
// and for the row holding the keyboard focus. Rows of recordings still listed are kept as the list
// scrolls or changes, and the Tab order follows the list. From a row, Page Up and Page Down move
// the focus a viewful of rows up or down, Home and End to the first and the last row, scrolling
// them into view.
class LibraryList final : public QWidget {
    Q_OBJECT

public:
    static constexpr int sidePadding = 24;
    static constexpr int bottomPadding = 24;

    LibraryList(ProductSession &session, const ViewContext &context, QScrollArea &view, QWidget *parent = nullptr);

    // Shows the arrangement's entries (the filtered recordings, newest first).
    void setArrangement(LibraryArrangement arrangement);
    const LibraryArrangement &arrangement() const { return m_arrangement; }

    // The rows alive, in the order of the list.
    QList<RecordingRow *> rows() const;
    // The heading texts alive, in the order of the list.
    QStringList headings() const;

    // Gives the focus to the open button of the entry at `index`, scrolled into view and made if it
    // was not; false when there is no such entry.
    bool focusRow(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Group {
        QLabel *heading = nullptr;
        RecordingRow *row = nullptr;
    };

    // The height of the group's day heading, none when it has none.
    int headingHeight(int index) const;
    // Makes the groups of the visible range, drops the others and lays them out.
    void layoutVisible();
    void layoutVisibleOnce();
    Group &groupAt(int index);
    // Hides and deletes groups already taken out of m_groups.
    static void drop(const QList<Group> &groups);
    void placeGroup(int index, Group &group);
    void orderTabs(const QList<RecordingRow *> &shown);
    // Each heading before its row, for a screen reader.
    void orderReading(const QList<RecordingRow *> &shown);
    // The entry whose row holds the keyboard focus; -1 when none does.
    int focusedIndex() const;
    void colorHeading(QLabel &heading) const;

    ProductSession &m_session;
    const ViewContext &m_context;
    QScrollArea &m_view;
    LibraryArrangement m_arrangement;
    // The top of each group and, last, the bottom of the list.
    QList<int> m_tops;
    int m_headingTextHeight = 0;   // of the day headings, measured by setArrangement()
    // Alive groups by the recording's id.
    QHash<QString, Group> m_groups;
    RepeatedPass m_layoutPass;
};
