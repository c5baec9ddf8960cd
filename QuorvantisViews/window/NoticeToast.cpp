// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoticeToast.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>

#include <QPainter>

#include <utility>

// Mirrors the session's notice in a label. present() compares it with m_text, the text last taken
// up, and on a difference cancels the old wait, then hides or shows the new text and schedules its
// wait. endWait() changes only the session; the label itself hides in the next present().
NoticeToast::NoticeToast(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QLabel(parent)
    , m_session(session)
    , m_context(context)
{
    setFont(productFont(ProductMetrics::metadata));
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    hide();
    present();
}

NoticeToast::~NoticeToast()
{
    // The scheduled callback holds `this`, so it must not outlive the toast.
    m_wait.cancel();
    if (m_text)
        endWait(*m_text);
}

void NoticeToast::present()
{
    const std::optional<QString> &notice = m_session.notice();
    if (notice == m_text)
        return;
    const std::optional<QString> previous = std::exchange(m_text, notice);
    m_wait.cancel();
    if (previous)
        endWait(*previous);
    if (!notice) {
        hide();
        return;
    }
    setText(*notice);
    setAccessibleName(*notice);
    updateGeometry();
    adjustSize();
    show();
    // The text is captured by value, because `notice` refers to the session's own, which may have
    // changed when the wait ends.
    m_wait = m_context.scheduler->schedule(shownFor, [this, text = *notice] { endWait(text); });
}

void NoticeToast::endWait(const QString &text)
{
    if (m_session.notice() == text)
        m_session.setNotice(std::nullopt);
}

QSize NoticeToast::sizeHint() const
{
    // An empty notice still shows a capsule one line high.
    const QFontMetrics metrics(font());
    // Text 100 px wide in a font 14 px high gives 128 by 30.
    return { metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding };
}

QSize NoticeToast::minimumSizeHint() const
{
    return sizeHint();
}

void NoticeToast::paintEvent(QPaintEvent *event)
{
    {
        // This painter must end before QLabel opens its own on the same widget, hence the inner
        // block.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ProductMaterialBackground::surfaceColor(ProductMaterialBackground::Material::regular, m_context, *this));
        // Half the height rounds the ends fully: 15 for a height of 30.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    QLabel::paintEvent(event);
}
