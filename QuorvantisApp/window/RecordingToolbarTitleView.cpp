// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingToolbarTitleView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <charconv>
#include <cmath>

namespace {
// Where the page beside the sidebar starts, from the window's left edge.
constexpr double kContentStart = 236;
constexpr double kMinimumTextWidth = 40;
constexpr double kMaximumTextWidth = 360;
constexpr double kTrailingGap = 32;
// Differences up to half a pixel are ignored, so that rounding does not set off another layout
// pass.
constexpr double kSmallestChange = 0.5;

// An eliding label: the title is cut at its tail to the width it is given. It paints the title as
// plain text, and is measured as plain text too: a title is data.
class TitleLabel final : public QLabel {
public:
    explicit TitleLabel(QWidget *parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
    }

    // With no minimum width the layout can make the label narrower than its text, which the
    // painting then elides.
    QSize minimumSizeHint() const override { return { 0, QLabel::minimumSizeHint().height() }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};
}

RecordingToolbarTitleView::RecordingToolbarTitleView(QWidget *parent)
    : QWidget(parent)
    , m_label(new TitleLabel(this))
{
    QFont font = m_label->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    m_label->setAccessibleName(QStringLiteral("Recording title"));
    // The text's own length does not affect the layout; the width comes from the bounds and size
    // hint of this view.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    setFixedHeight(24);
    // The title gives up width before anything else on the toolbar.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyBounds();
}

// Works out the title's left margin and widths from its position and the public fields. Whoever
// changes a field calls this afterwards; moves and resizes call it themselves.
void RecordingToolbarTitleView::updateLayoutMetrics()
{
    QWidget *top = window();
    const double x = mapTo(top, QPoint(0, 0)).x();
    // The origin is taken once, when title and sidebar button share the owner window and the title
    // lies at or past the button's right edge. Until then the current position is used; afterwards
    // later moves leave the origin as it is.
    if (!m_attachedOrigin && ownerWindow && ownerWindow == top && sidebarAnchor && sidebarAnchor->window() == top) {
        const double anchorRight = sidebarAnchor->mapTo(top, QPoint(sidebarAnchor->width(), 0)).x();
        if (x >= anchorRight)
            m_attachedOrigin = x;
    }
    const double origin = m_attachedOrigin.value_or(x);
    // The lead pushes the text to where the page starts: with the sidebar visible and an origin of
    // 44, it is 236 - 44 = 192. It is 0 with the sidebar hidden or an origin past 236.
    const double lead = sidebarVisible && kContentStart - origin >= 0 ? kContentStart - origin : 0;

    bool changed = false;
    if (std::abs(m_leading - lead) > kSmallestChange) {
        m_leading = lead;
        m_minimumWidth = lead + kMinimumTextWidth;
        m_maximumWidth = lead + kMaximumTextWidth;
        changed = true;
    }
    // With origin 44, lead 192 and actions 134, a window 1000 wide leaves 790, capped at 192 + 360
    // = 552. A window 400 wide leaves 190, raised to the minimum of 192 + 40 = 232.
    const double available = windowWidth - origin - actionsWidth - kTrailingGap;
    const double capped = std::min(available, lead + kMaximumTextWidth);
    const double preferred = capped < lead + kMinimumTextWidth ? lead + kMinimumTextWidth : capped;
    if (std::abs(m_preferredWidth - preferred) > kSmallestChange) {
        m_preferredWidth = preferred;
        changed = true;
    }
    // A new geometry can resize this view and so bring control back here; the second pass finds
    // the same values and stops.
    if (changed) {
        applyBounds();
        updateGeometry();
    }
}

void RecordingToolbarTitleView::applyBounds()
{
    layout()->setContentsMargins(int(std::lround(m_leading)), 0, 0, 0);
    setMinimumWidth(int(std::lround(m_minimumWidth)));
    setMaximumWidth(int(std::lround(m_maximumWidth)));
}

QSize RecordingToolbarTitleView::sizeHint() const
{
    return { int(std::lround(m_preferredWidth)), 24 };
}

void RecordingToolbarTitleView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutMetrics();
}

void RecordingToolbarTitleView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    updateLayoutMetrics();
}

// An origin of -1.0 means that none has been taken yet.
QString RecordingToolbarTitleView::geometrySummary() const
{
    return QStringLiteral("width=%1, preferred=%2, actions=%3, origin=%4, window=%5")
        .arg(formatted(width()), formatted(m_preferredWidth), formatted(actionsWidth),
             formatted(m_attachedOrigin.value_or(-1)), window() != this ? u"true" : u"false");
}

// Gives the shortest digits that read back as the same value, with ".0" added to whole numbers: 24
// becomes "24.0", while 0.5 stays as it is.
QString RecordingToolbarTitleView::formatted(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}
