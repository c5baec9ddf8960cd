// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveTranscriptView.h"

#include "LiveTranscriptText.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Keeps a heading over a scroll view that stays at the newest text. setText() passes the text
// through m_tail to the text widget; when that grows, the scroll bar's range changes and the bar
// is moved to its new end, but only while m_followsEnd is set. The bar's own value sets or clears
// that flag. The focus ring is painted here, around the scroll view, so this widget also watches
// the text's events.
constexpr int kHeadingSpacing = 10;
constexpr qreal kLiveTranscriptViewRingRadius = 5;
}

LiveTranscriptView::LiveTranscriptView(const QString &heading, DesktopSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_heading(new SecondaryLabel(heading))
    , m_scroll(new ProductScrollView(settings))
    , m_text(new LiveTranscriptText)
{
    m_heading->setFont(productFont(ProductMetrics::metadata));
    m_text->setObjectName(QStringLiteral("liveTranscriptText"));
    m_text->setAccessibleName(heading);
    // The text's focus events arrive at the text, while the ring around it is painted here; the
    // filter connects the two.
    m_text->installEventFilter(this);
    m_scroll->setContent(m_text);
    m_scroll->setMinimumHeight(shortestTextHeight);
    m_scroll->setMaximumHeight(textHeight);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_scroll->setFocusPolicy(Qt::NoFocus);

    QScrollBar &bar = scrollBar();
    // With a maximum of 300, a value of 300 sets the flag and 250 clears it. When the range grows
    // to 340 the value is still 300, so no valueChanged comes first and the flag still holds for
    // the handler below, which moves the bar to 340.
    connect(&bar, &QScrollBar::valueChanged, this, [this, &bar](int value) { m_followsEnd = value >= bar.maximum(); });
    connect(&bar, &QScrollBar::rangeChanged, this, [this, &bar](int, int maximum) {
        if (m_followsEnd)
            bar.setValue(maximum);
    });
    connect(m_text, &LiveTranscriptText::cursorShown, this, [this](const QRect &shown) {
        // The margin is half the cursor's height around its centre, so its full height comes into
        // view and not just its middle.
        m_scroll->ensureVisible(shown.center().x(), shown.center().y(), 0, shown.height() / 2);
    });

    auto *column = new QVBoxLayout(this);
    // No room at the top: the part of the ring above the scroll view falls in the spacing under
    // the heading.
    column->setContentsMargins(ringRoom, 0, ringRoom, ringRoom);
    column->setSpacing(kHeadingSpacing);
    column->addWidget(m_heading);
    column->addWidget(m_scroll);
}

QSize LiveTranscriptView::sizeHint() const
{
    return { QWidget::sizeHint().width(), heightWith(textHeight) };
}

QSize LiveTranscriptView::minimumSizeHint() const
{
    return { QWidget::minimumSizeHint().width(), heightWith(shortestTextHeight) };
}

int LiveTranscriptView::heightWith(int textViewHeight) const
{
    // ringRoom counts once, for the bottom margin. A 14 px heading gives 14 + 10 + 128 + 3 = 155
    // px as the hint and 14 + 10 + 44 + 3 = 71 px as the minimum.
    return m_heading->sizeHint().height() + kHeadingSpacing + textViewHeight + ringRoom;
}

void LiveTranscriptView::setHeading(const QString &heading)
{
    m_heading->setText(heading);
    m_text->setAccessibleName(heading);
}

void LiveTranscriptView::setText(const QString &text)
{
    m_text->setTranscript(m_tail.shown(text));
}

QScrollBar &LiveTranscriptView::scrollBar() const
{
    return *m_scroll->verticalScrollBar();
}

bool LiveTranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    // The event is only observed; the base class lets it go on to the text.
    return QWidget::eventFilter(watched, event);
}

void LiveTranscriptView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    productFocusRing(painter, *m_text, QRectF(m_scroll->geometry()), FocusRingShape::roundedRectangle(kLiveTranscriptViewRingRadius), ringRoom);
}
