// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteHistoryList.h"

#include "PasteHistoryRow.h"
#include "PasteTextButton.h"

#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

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
    return PasteHistoryRow::naturalHeight() + 1;
}

void PasteHistoryList::setEntries(QList<PasteReceipt> entries, quint64 generation)
{
    m_entries = std::move(entries);
    m_generation = generation;
    m_indexOf.clear();
    m_indexOf.reserve(m_entries.size());
    for (qsizetype index = 0; index < m_entries.size(); ++index)
        m_indexOf.insert(m_entries.at(index).id, int(index));
    setMinimumHeight(int(m_entries.size()) * pitch());
    // A row whose receipt left the list or changed is made again.
    QList<PasteHistoryRow *> dropped;
    for (auto row = m_rows.begin(); row != m_rows.end();) {
        const auto index = m_indexOf.constFind(row.key());
        if (index != m_indexOf.cend() && m_entries.at(*index) == (*row)->receipt()) {
            (*row)->setGeneration(generation);
            ++row;
            continue;
        }
        dropped.append(*row);
        row = m_rows.erase(row);
    }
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
    QList<PasteHistoryRow *> rows = m_rows.values();
    std::sort(rows.begin(), rows.end(), [this](PasteHistoryRow *a, PasteHistoryRow *b) {
        return m_indexOf.value(a->receipt().id) < m_indexOf.value(b->receipt().id);
    });
    return rows;
}

bool PasteHistoryList::eventFilter(QObject *watched, QEvent *event)
{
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
    const int from = std::clamp(viewTop / pitch() - 1, 0, count);
    const int to = std::clamp((viewBottom + pitch() - 1) / pitch() + 1, from, count);

    const QWidget *focused = QApplication::focusWidget();
    QList<PasteHistoryRow *> dropped;
    for (auto row = m_rows.begin(); row != m_rows.end();) {
        const int index = m_indexOf.value(row.key());
        if ((index >= from && index < to) || (focused && (*row)->isAncestorOf(focused))) {
            ++row;
            continue;
        }
        dropped.append(*row);
        row = m_rows.erase(row);
    }
    drop(dropped);
    for (int index = from; index < to; ++index) {
        const PasteReceipt &receipt = m_entries.at(index);
        if (!m_rows.contains(receipt.id))
            m_rows.insert(receipt.id, new PasteHistoryRow(m_session, receipt, m_generation, m_context, m_openDetails, this));
    }
    for (PasteHistoryRow *row : std::as_const(m_rows)) {
        row->setGeometry(0, m_indexOf.value(row->receipt().id) * pitch(), width(), PasteHistoryRow::naturalHeight());
        row->show();
    }
    orderTabs();
}

void PasteHistoryList::drop(const QList<PasteHistoryRow *> &rows)
{
    // Later: a key event that scrolled the list may still be on its way through the row.
    for (PasteHistoryRow *row : rows) {
        row->hide();
        row->deleteLater();
    }
}

void PasteHistoryList::orderTabs()
{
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
    const int first = std::max(event->rect().top() / pitch(), 0);
    for (int index = first; index < m_entries.size() && index * pitch() <= event->rect().bottom(); ++index)
        painter.fillRect(0, (index + 1) * pitch() - 1, width(), 1, divider);
}
