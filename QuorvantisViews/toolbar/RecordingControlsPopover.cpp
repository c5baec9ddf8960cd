// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingControlsPopover.h"

#include <QuorvantisViews/controls/ToolbarGlassButtonStyle.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include <cmath>

namespace {
// Offers two buttons in a popup window and reports their clicks as signals, without changing any
// session itself. The last snapshot is kept so that the labels, icons and sizes can be made again
// when the palette or font changes. openUnder() places and shows the window, and each way of
// closing it ends in hideEvent(), which emits closed.
constexpr int kRecordingControlsPopoverPadding = 10;
constexpr int kRecordingControlsPopoverSpacing = 8;
constexpr int kLabelPadding = 10;
constexpr int kButtonHeight = 32;
// The gap the button style leaves between a symbol and its text.
constexpr int kSymbolSpacing = 4;
}

RecordingControlsPopover::RecordingControlsPopover(const ViewContext &context, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_context(context)
    , m_pauseResume(new QToolButton)
    , m_stop(new QToolButton)
{
    // A click on the control that closes the popover does not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    // This can deliver a FontChange to changeEvent() at once, which relabels both buttons; they
    // therefore have to exist from the initialiser list on.
    setFont(productFont(ProductMetrics::body));
    new ProductMaterialBackground(ProductMaterialBackground::Material::popover, m_context, *this);
    m_pauseResume->setObjectName(QStringLiteral("pauseResume"));
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setAccessibleName(QStringLiteral("Stop recording"));
    for (QToolButton *button : { m_pauseResume, m_stop }) {
        button->setFocusPolicy(Qt::StrongFocus);
        button->setIconSize(QSize(ProductMetrics::body, ProductMetrics::body));
        ToolbarGlassButtonStyle::apply(*button, m_context);
    }
    connect(m_pauseResume, &QAbstractButton::clicked, this, &RecordingControlsPopover::pauseResumeRequested);
    connect(m_stop, &QAbstractButton::clicked, this, &RecordingControlsPopover::stopRequested);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kRecordingControlsPopoverPadding, kRecordingControlsPopoverPadding, kRecordingControlsPopoverPadding, kRecordingControlsPopoverPadding);
    row->setSpacing(kRecordingControlsPopoverSpacing);
    row->addWidget(m_pauseResume, 0, Qt::AlignVCenter);
    row->addWidget(m_stop, 0, Qt::AlignVCenter);
    // The window follows the row's size hint, so it resizes when "Pause" gives way to the wider or
    // narrower "Resume".
    row->setSizeConstraint(QLayout::SetFixedSize);
    // Gives the buttons text, icon and size before the owner passes a first snapshot.
    setSnapshot(m_snapshot);
}

void RecordingControlsPopover::setSnapshot(const SessionSnapshot &snapshot)
{
    m_snapshot = snapshot;
    const bool paused = snapshot.phase == RecordingPhase::paused;
    showLabel(*m_pauseResume, paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
              paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    showLabel(*m_stop, QStringLiteral("stop.fill"), QStringLiteral("Stop"));
    m_pauseResume->setEnabled(snapshot.isCapturing());
    m_stop->setEnabled(snapshot.isCapturing());
}

void RecordingControlsPopover::showLabel(QToolButton &button, const QString &symbol, const QString &text)
{
    button.setIcon(m_context.symbols->icon(symbol, palette().color(QPalette::ButtonText), ProductMetrics::body,
                                           devicePixelRatioF()));
    button.setText(text);
    // Rounded up so that a fraction of a pixel does not cut the text: a width of 40.2 counts as
    // 41, and the button becomes 20 + 4 + 41 = 65 px wider than the icon.
    const int textWidth = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text)));
    button.setFixedSize(2 * kLabelPadding + ProductMetrics::body + kSymbolSpacing + textWidth, kButtonHeight);
}

void RecordingControlsPopover::openUnder(const QWidget &control)
{
    // The width has to be current before it is used for centring. With a control 104 px wide and a
    // popover of 180, the left edge lies 52 - 90 = -38 px from the control's.
    adjustSize();
    const QPoint below = control.mapToGlobal(QPoint(control.width() / 2, control.height()));
    move(below.x() - width() / 2, below.y());
    show();
    m_pauseResume->setFocus(Qt::PopupFocusReason);
}

void RecordingControlsPopover::hideEvent(QHideEvent *event)
{
    // Runs for the owner's own hide() as well as for a dismissal by the window system, so the
    // owner's flag is reset in both cases.
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

void RecordingControlsPopover::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons carry the palette's text colour and the button widths come from the font, so
    // either change needs the whole labelling again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        setSnapshot(SessionSnapshot(m_snapshot));
}
