// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteHistoryList.h"

#include "PasteHistoryRow.h"
#include "PasteTextButton.h"

#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ReadingOrder.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

// Keeps row widgets only for the receipts near the viewport and places each at its index times the
// pitch, while the minimum height stands for the whole list and the dividers are painted directly.
// New entries, scrolling and resizes of the viewport or the list end in layoutVisible, which drops
// rows out of range, makes the missing ones, places them and links the tab order again. Rows are
// found by receipt id in a hash, which has no order, so rows() sorts them by index wherever order
// matters.
PasteHistoryList::PasteHistoryList(ProductSession &session, const ViewContext &context, QScrollArea &view,
                                   std::function<void(const PasteHistorySelection &)> openDetails, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(context)
    , m_view(view)
    , m_openDetails(std::move(openDetails))
{
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, &PasteHistoryList::layoutVisible);
    view.viewport()->installEventFilter(this);
}

int PasteHistoryList::pitch()
{
    // The extra pixel is the divider under the row. With rows 45 high the pitch is 46: row 2
    // covers 92 to 136 and its divider lies at 137.
    return PasteHistoryRow::naturalHeight() + 1;
}

void PasteHistoryList::setEntries(QList<PasteReceipt> entries, quint64 generation)
{
    m_entries = std::move(entries);
    m_generation = generation;
    setMinimumHeight(int(m_entries.size()) * pitch());
    // A row whose receipt is still listed unchanged stays, at the receipt's new place; the others
    // are made again. Only the rows alive are looked for, so a page's first list costs nothing here.
    QHash<QString, AliveRow> kept;
    for (qsizetype index = 0; index < m_entries.size() && kept.size() < m_rows.size(); ++index) {
        const PasteReceipt &receipt = m_entries.at(index);
        const auto alive = m_rows.constFind(receipt.id);
        // A receipt that changed under the same id fails the comparison and gets a new row, since
        // a row fills its columns only when it is made. An id listed twice keeps its first place.
        if (alive != m_rows.cend() && !kept.contains(receipt.id) && receipt == alive->row->receipt()) {
            alive->row->setGeneration(generation);
            kept.insert(receipt.id, AliveRow { alive->row, int(index) });
        }
    }
    QList<PasteHistoryRow *> dropped;
    for (auto alive = m_rows.cbegin(); alive != m_rows.cend(); ++alive) {
        if (!kept.contains(alive.key()))
            dropped.append(alive->row);
    }
    // Replaced before layoutVisible runs, so that a changed receipt no longer finds its old row
    // there and is given a new one.
    m_rows = std::move(kept);
    drop(dropped);
    layoutVisible();
    update();
}

void PasteHistoryList::setTabNeighbours(QWidget *before, QWidget *after)
{
    m_before = before;
    m_after = after;
    orderTabs();
}

QList<PasteHistoryRow *> PasteHistoryList::rows() const
{
    QList<AliveRow> alive = m_rows.values();
    std::sort(alive.begin(), alive.end(), [](const AliveRow &a, const AliveRow &b) { return a.index < b.index; });
    QList<PasteHistoryRow *> rows;
    rows.reserve(alive.size());
    for (const AliveRow &each : std::as_const(alive))
        rows.append(each.row);
    return rows;
}

bool PasteHistoryList::eventFilter(QObject *watched, QEvent *event)
{
    // A taller viewport can uncover more rows while the list keeps its size, so resizeEvent alone
    // would miss it.
    if (watched == m_view.viewport() && event->type() == QEvent::Resize)
        layoutVisible();
    return QWidget::eventFilter(watched, event);
}

void PasteHistoryList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutVisible();
}

void PasteHistoryList::layoutVisible()
{
    m_layoutPass.run([this] { layoutVisibleOnce(); });
}

void PasteHistoryList::layoutVisibleOnce()
{
    const int viewTop = m_view.verticalScrollBar()->value();
    const int viewBottom = viewTop + m_view.viewport()->height();
    // The rows reaching into the view, one more on each side.
    const int count = int(m_entries.size());
    // `to` is exclusive. With a pitch of 46 and a view from 460 to 900, from is 10 - 1 = 9 and to
    // is 945 / 46 + 1 = 21: rows 10 to 19 are in view, 9 and 20 are the spare ones. If the list
    // shrank while the scroll position is still the old one, the clamps give an empty range, not a
    // reversed one.
    const int from = std::clamp(viewTop / pitch() - 1, 0, count);
    const int to = std::clamp((viewBottom + pitch() - 1) / pitch() + 1, from, count);

    const QWidget *focused = QApplication::focusWidget();
    QList<PasteHistoryRow *> dropped;
    for (auto alive = m_rows.begin(); alive != m_rows.end();) {
        if ((alive->index >= from && alive->index < to) || (focused && alive->row->isAncestorOf(focused))) {
            ++alive;
            continue;
        }
        dropped.append(alive->row);
        alive = m_rows.erase(alive);
    }
    drop(dropped);
    for (int index = from; index < to; ++index) {
        const PasteReceipt &receipt = m_entries.at(index);
        if (!m_rows.contains(receipt.id)) {
            m_rows.insert(receipt.id, AliveRow { new PasteHistoryRow(m_session, receipt, m_generation, m_context, m_openDetails, this),
                                                 index });
        }
    }
    // Kept rows are placed again too, as their index or the list's width may have changed. A child
    // made under a parent already visible stays hidden until show().
    for (const AliveRow &alive : std::as_const(m_rows)) {
        alive.row->setGeometry(0, alive.index * pitch(), width(), PasteHistoryRow::naturalHeight());
        alive.row->show();
    }
    orderTabs();
    const QList<PasteHistoryRow *> shown = rows();
    keepReadingOrder(QList<QWidget *>(shown.cbegin(), shown.cend()));
}

void PasteHistoryList::drop(const QList<PasteHistoryRow *> &rows)
{
    // Later: a key event that scrolled the list may still be on its way through the row.
    for (PasteHistoryRow *row : rows) {
        // Hidden at once, or the old row would stay on screen over the new layout until the event
        // loop deletes it.
        row->hide();
        row->deleteLater();
    }
}

void PasteHistoryList::orderTabs()
{
    // Each link starts where the last one ended, so an empty list joins `before` directly to
    // `after`. A neighbour already destroyed reads as null, and its link is left out.
    QWidget *previous = m_before;
    for (PasteHistoryRow *row : rows()) {
        if (previous)
            QWidget::setTabOrder(previous, &row->textButton());
        QWidget::setTabOrder(&row->textButton(), &row->actionsButton());
        previous = &row->actionsButton();
    }
    if (previous && m_after)
        QWidget::setTabOrder(previous, m_after);
}

void PasteHistoryList::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QColor divider = atOpacity(semanticColor(SemanticColor::primary, *this), ProductDivider::opacity);
    // Only rows meeting the exposed rectangle are visited, so the cost does not grow with the
    // list. With a pitch of 46, exposing 92 to 200 visits rows 2 to 4 and paints at 137, 183 and
    // 229.
    const int first = std::max(event->rect().top() / pitch(), 0);
    for (int index = first; index < m_entries.size() && index * pitch() <= event->rect().bottom(); ++index)
        painter.fillRect(0, (index + 1) * pitch() - 1, width(), 1, divider);
}
