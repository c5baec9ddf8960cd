// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingRow.h"

#include "RecordingActionMenu.h"
#include "RecordingActions.h"
#include "RecordingOpenButton.h"

#include <QuorvantisProduct/model/ProductPage.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {
// The row builds its two child widgets from one recording and links a click on the open button to
// the session's page. Later changes of the recording go to the children through setItem(). The
// focus ring is painted here, as a child widget cannot paint outside its own rectangle, so the
// event filter repaints the row when the button gains or loses focus.
constexpr qreal focusRingRadius = 8;
constexpr int actionsHeight = 28;
}

RecordingRow::RecordingRow(ProductSession &session, const RecordingItem &item, const ViewContext &context,
                           QWidget *parent)
    : QWidget(parent)
    , m_recordingId(item.id)
    , m_open(new RecordingOpenButton(item, *context.symbols, this))
    , m_actions(new RecordingActions(session, item, false, actionsHeight, context, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ringMargin, 0, ringMargin, 0);
    row->setSpacing(12);
    row->addWidget(m_open, 1);
    row->addWidget(m_actions, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The row's actions as its context menu as well, as the sidebar's recent rows offer them.
    m_actions->menu().offerAsContextMenu(*m_open);
    m_open->installEventFilter(this);
    // The id is copied into the handler, so a click does not depend on `item`, which may be gone
    // by then.
    connect(m_open, &QAbstractButton::clicked, this,
            [&session, id = item.id] { session.setPage(ProductPage::transcriptOf(id)); });
}

// The id stays the constructor's, here and in the click handler, so `item` must be the same
// recording.
void RecordingRow::setItem(const RecordingItem &item)
{
    m_open->setItem(item);
    m_actions->menu().setItem(item);
}

bool RecordingRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_open && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void RecordingRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The label's rectangle is in the button's coordinates; adding the button's position turns it
    // into the row's.
    const QRect label = m_open->labelRect().translated(m_open->pos());
    productFocusRing(painter, *m_open, label, FocusRingShape::roundedRectangle(focusRingRadius), ringMargin);
}
