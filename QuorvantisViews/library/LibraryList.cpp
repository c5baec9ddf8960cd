// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryList.h"

#include "RecordingActionMenu.h"
#include "RecordingActions.h"
#include "RecordingOpenButton.h"
#include "RecordingRow.h"

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisViews/toolkit/DayLabel.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ReadingOrder.h>
#include <QuorvantisViews/toolkit/ViewContext.h>
#include <QuorvantisViews/toolkit/VisibleRange.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int headingBottomPadding = 8;
constexpr int dividerHeight = 1;

QFont headingFont()
{
    return productFont(ProductMetrics::metadata);
}
}

// `m_tops` holds one value more than there are entries, the last being the total height. Starting
// it as { 0 } keeps that true for the empty list, so painting and layout work before
// setArrangement() is called.
LibraryList::LibraryList(ProductSession &session, const ViewContext &context, QScrollArea &view, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(context)
    , m_view(view)
    , m_tops { 0 }
{
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, &LibraryList::layoutVisible);
    // A change of the viewport's height alone need not resize this widget, so resizeEvent() would
    // miss it.
    view.viewport()->installEventFilter(this);
}

// Recomputes each entry's top first, then keeps the widgets of recordings still listed and drops
// the others, and last lays out what is in view. Kept rows are matched by id, so a row can move
// without being made anew.
void LibraryList::setArrangement(LibraryArrangement arrangement)
{
    m_arrangement = std::move(arrangement);
    const QList<RecordingItem> &entries = m_arrangement.entries();
    const QList<LibraryDayPlacement> &placements = m_arrangement.placements();
    m_tops.clear();
    m_tops.reserve(entries.size() + 1);
    // The same for every group: measured once, not once a recording or a placement.
    m_headingTextHeight = QFontMetrics(headingFont()).height();
    const int rowHeight = RecordingOpenButton::naturalHeight();
    int top = 0;
    // With 60 px rows, a first entry with a 30 px heading and a divider, and a plain second one,
    // the tops are 0 and 91 and the closing total is 151.
    for (qsizetype index = 0; index < entries.size(); ++index) {
        m_tops.append(top);
        top += headingHeight(int(index)) + rowHeight + (placements.at(index).divider ? dividerHeight : 0);
    }
    m_tops.append(top);
    // Rows exist only around the view, so no layout could tell the scroll area the full height.
    setMinimumHeight(top + bottomPadding);
    // Headings and neighbours change with the entries: the groups are placed again, and a kept
    // row shows its recording as it is now.
    QList<Group> dropped;
    for (auto group = m_groups.begin(); group != m_groups.end();) {
        if (const int index = m_arrangement.indexOf(group.key()); index >= 0) {
            group->row->setItem(entries.at(index));
            ++group;
            continue;
        }
        // Copied out before the erase, which ends the hash's entry; the widgets are still needed
        // by drop().
        dropped.append(*group);
        group = m_groups.erase(group);
    }
    drop(dropped);
    layoutVisible();
    update();
}

QList<RecordingRow *> LibraryList::rows() const
{
    QList<RecordingRow *> rows;
    for (const Group &group : m_groups)
        rows.append(group.row);
    // The hash has no useful order, so the rows are sorted by their position in the arrangement.
    std::sort(rows.begin(), rows.end(),
              [this](RecordingRow *a, RecordingRow *b) {
                  return m_arrangement.indexOf(a->recordingId()) < m_arrangement.indexOf(b->recordingId());
              });
    return rows;
}

QStringList LibraryList::headings() const
{
    QStringList texts;
    for (RecordingRow *row : rows()) {
        // Each group owns a heading label, hidden where the entry starts no day; isVisible() is
        // also false while the list itself is not shown.
        if (const QLabel *heading = m_groups[row->recordingId()].heading; heading && heading->isVisible())
            texts.append(heading->text());
    }
    return texts;
}

// The space above the row, 0 without a heading: a top padding of 10 and 14 px of text give 10 + 14
// + 8 = 32. It relies on `m_headingTextHeight`, which setArrangement() therefore measures before
// its loop.
int LibraryList::headingHeight(int index) const
{
    const LibraryDayPlacement &placement = m_arrangement.placements().at(index);
    return placement.heading ? placement.headingTopPadding + m_headingTextHeight + headingBottomPadding : 0;
}

bool LibraryList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view.viewport() && event->type() == QEvent::Resize)
        layoutVisible();
    return QWidget::eventFilter(watched, event);
}

void LibraryList::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        // The labels carry a colour set explicitly, which a new palette on the list does not
        // replace. The dividers need nothing here, as paintEvent() looks their colour up.
        for (const Group &group : std::as_const(m_groups))
            colorHeading(*group.heading);
    }
    QWidget::changeEvent(event);
}

void LibraryList::colorHeading(QLabel &heading) const
{
    QPalette palette = heading.palette();
    palette.setColor(QPalette::WindowText, semanticColor(SemanticColor::secondary, *this));
    heading.setPalette(palette);
}

void LibraryList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutVisible();
}

void LibraryList::layoutVisible()
{
    m_layoutPass.run([this] { layoutVisibleOnce(); });
}

// Drops groups that left the view, makes those that entered it, then places all of them and renews
// the tab and reading order.
void LibraryList::layoutVisibleOnce()
{
    // The scroll value is used as a y in this widget, so the list must start at the top of the
    // scrolled content. At 500 with a 400 px viewport, the view spans 500 to 900.
    const int viewTop = m_view.verticalScrollBar()->value();
    const int viewBottom = viewTop + m_view.viewport()->height();
    const VisibleRange visible = VisibleRange::of(m_tops, viewTop, viewBottom);

    const QWidget *focused = QApplication::focusWidget();
    QList<Group> dropped;
    for (auto group = m_groups.begin(); group != m_groups.end();) {
        const int index = m_arrangement.indexOf(group.key());
        // A focused row is kept even when scrolled out: hiding it would lose the focus, and with
        // it the position keyPressEvent() counts from.
        const bool holdsFocus = focused && group->row->isAncestorOf(focused);
        if (visible.contains(index) || holdsFocus) {
            ++group;
            continue;
        }
        dropped.append(*group);
        group = m_groups.erase(group);
    }
    drop(dropped);
    for (int index = visible.from; index < visible.to; ++index)
        groupAt(index);
    // Kept groups are placed again too, since the width or their tops may have changed.
    for (auto group = m_groups.begin(); group != m_groups.end(); ++group)
        placeGroup(m_arrangement.indexOf(group.key()), *group);
    const QList<RecordingRow *> shown = rows();
    orderTabs(shown);
    orderReading(shown);
}

void LibraryList::drop(const QList<Group> &groups)
{
    // Later: a key event that scrolled the list may still be on its way through the row.
    for (const Group &group : groups) {
        for (QWidget *widget : { static_cast<QWidget *>(group.heading), static_cast<QWidget *>(group.row) }) {
            // Hidden at once because deleteLater() waits for the event loop, and the old widgets
            // would be drawn until then.
            widget->hide();
            widget->deleteLater();
        }
    }
}

// Finds the group by the entry's id or makes it. The reference holds only until the next
// insertion, which may rehash.
LibraryList::Group &LibraryList::groupAt(int index)
{
    const RecordingItem &item = m_arrangement.entries().at(index);
    auto found = m_groups.find(item.id);
    if (found != m_groups.end())
        return *found;
    Group group;
    group.row = new RecordingRow(m_session, item, m_context, this);
    group.heading = new QLabel(this);
    group.heading->setFont(headingFont());
    colorHeading(*group.heading);
    return *m_groups.insert(item.id, group);
}

void LibraryList::placeGroup(int index, Group &group)
{
    const LibraryDayPlacement &placement = m_arrangement.placements().at(index);
    int top = m_tops.at(index);
    group.heading->setVisible(placement.heading);
    if (placement.heading) {
        // The label depends on the present moment, so it is worded anew at each layout.
        const QDateTime now = m_context.scheduler->clock().currentDateTime();
        group.heading->setText(dayLabel(m_arrangement.entries().at(index).createdAt.toDateTime(), now));
        group.heading->setGeometry(sidePadding, top + placement.headingTopPadding, width() - 2 * sidePadding,
                                   m_headingTextHeight);
    }
    top += headingHeight(index);
    // The row reaches `ringMargin` into the side padding: with a padding of 24, a margin of 4 and
    // a 600 px list, it spans 20 to 580.
    group.row->setGeometry(sidePadding - RecordingRow::ringMargin, top,
                           width() - 2 * (sidePadding - RecordingRow::ringMargin), RecordingOpenButton::naturalHeight());
    // A child made after its parent is shown stays hidden until shown itself.
    group.row->show();
}

// Chains each row's open button to its menu button and on to the next row, so `shown` must be in
// list order.
void LibraryList::orderTabs(const QList<RecordingRow *> &shown)
{
    QWidget *previous = nullptr;
    for (RecordingRow *row : shown) {
        QWidget *open = &row->openButton();
        QWidget *actions = row->actions().menu().menuButton();
        if (previous)
            QWidget::setTabOrder(previous, open);
        QWidget::setTabOrder(open, actions);
        previous = actions;
    }
}

void LibraryList::orderReading(const QList<RecordingRow *> &shown)
{
    QList<QWidget *> widgets;
    for (RecordingRow *row : shown)
        widgets << m_groups.value(row->recordingId()).heading << row;
    keepReadingOrder(widgets);
}

// Gives -1 when no row holds the focus.
int LibraryList::focusedIndex() const
{
    const QWidget *focused = QApplication::focusWidget();
    for (const Group &group : m_groups) {
        if (focused && group.row->isAncestorOf(focused))
            return m_arrangement.indexOf(group.row->recordingId());
    }
    return -1;
}

// Scrolls to the entry and focuses its open button; false for an index out of range or a row that
// was not made.
bool LibraryList::focusRow(int index)
{
    const QList<RecordingItem> &entries = m_arrangement.entries();
    if (index < 0 || index >= entries.size())
        return false;
    const int rowTop = m_tops[index] + headingHeight(index);
    const int rowHeight = RecordingOpenButton::naturalHeight();
    // The first row with its heading: the top, also in a view not laid out yet. Another one whole,
    // with its focus ring.
    if (index == 0)
        m_view.verticalScrollBar()->setValue(0);
    else
        m_view.ensureVisible(0, rowTop + rowHeight / 2, 0, rowHeight / 2 + RecordingRow::ringMargin);
    // The target row may not exist yet, and only a laid-out row can take the focus.
    layoutVisible();
    const auto group = m_groups.constFind(entries.at(index).id);
    if (group == m_groups.cend())
        return false;
    group->row->openButton().setFocus(Qt::OtherFocusReason);
    return true;
}

void LibraryList::keyPressEvent(QKeyEvent *event)
{
    const int current = focusedIndex();
    // Keys from the keypad carry their own modifier, which is masked out so that they work too.
    if (current < 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A 500 px view and 60 px rows give steps of 8. Headings are not counted, and the minimum of 1
    // keeps the keys moving in a view lower than a row.
    const int viewful = std::max(1, m_view.viewport()->height() / RecordingOpenButton::naturalHeight());
    const int last = int(m_arrangement.entries().size()) - 1;
    switch (event->key()) {
    case Qt::Key_PageDown:
        focusRow(std::min(current + viewful, last));
        break;
    case Qt::Key_PageUp:
        focusRow(std::max(current - viewful, 0));
        break;
    case Qt::Key_Home:
        focusRow(0);
        break;
    case Qt::Key_End:
        focusRow(last);
        break;
    default:
        // Other keys go to the base class and return before accept(), so its decision on the event
        // stands.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LibraryList::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QColor dividerColor = atOpacity(semanticColor(SemanticColor::primary, *this), 0.1);
    const int top = event->rect().top();
    const int bottom = event->rect().bottom();
    // Finds the last entry starting at or above the exposed top; the closing total is left out of
    // the search. With tops 0 and 91 and an exposed top of 100 the result is 1. An empty list
    // gives -1, which the loop raises to 0.
    const auto first = std::upper_bound(m_tops.begin(), m_tops.end() - 1, top) - m_tops.begin() - 1;
    const QList<LibraryDayPlacement> &placements = m_arrangement.placements();
    // QRect's bottom is the last row inside it, hence `<=`. The closing total makes `index + 1`
    // valid for the last entry as well.
    for (qsizetype index = std::max<qsizetype>(first, 0); index < placements.size() && m_tops[index] <= bottom; ++index) {
        if (!placements.at(index).divider)
            continue;
        // A filled rectangle, not a stroked line: in a list this tall a stroke costs the raster
        // engine a third of a millisecond, a fill a microsecond.
        painter.fillRect(QRect(sidePadding, m_tops[index + 1] - dividerHeight, width() - 2 * sidePadding, dividerHeight),
                         dividerColor);
    }
}
