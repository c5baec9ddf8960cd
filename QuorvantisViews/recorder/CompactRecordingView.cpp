// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompactRecordingView.h"

#include "CompactRecordingIndicatorView.h"
#include "CompactRecordingPresentation.h"

#include <QuorvantisProduct/session/DurationText.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/MeterView.h>
#include <QuorvantisViews/controls/ToolbarGlassButtonStyle.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {
// Builds the compact recorder's row of widgets once and then rewrites their contents from the
// session. refresh() derives a presentation from the current snapshot, fills the widgets and
// stores the two offered actions; a click performs the stored action on the session, whose change
// signal leads back to refresh(). The widgets stay in the layout throughout and are only shown or
// hidden. A palette change also goes through refresh(), because icons and the meter hold colours
// already resolved.
constexpr int kSidePadding = 16;
constexpr int kCompactRecordingViewSpacing = 12;
// A fixed width keeps the widgets to the right from shifting as the digits change.
constexpr int kElapsedWidth = 42;
constexpr QSize kMeterSize { 70, 23 };
constexpr int kDividerHeight = 22;
constexpr int kButtonSide = 26;
constexpr qreal kCompactRecordingViewOutlineOpacity = 0.07;

// The line is made without a parent; adding it to the row's layout gives it to the bar, which then
// owns it.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(kDividerHeight);
    line->setForegroundRole(QPalette::Mid);
    return line;
}
}

// The initialiser order matters: `context` is moved into `m_context`, and the indicator and
// makeButton then read the member, so `m_context` must stay declared before the widgets in the
// header. The children are created without a parent and are adopted when the layout takes them.
CompactRecordingView::CompactRecordingView(ProductSession &session, ViewContext context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(std::move(context))
    , m_indicator(new CompactRecordingIndicatorView(*m_context.symbols))
    , m_elapsed(new QLabel)
    , m_meter(new MeterView({}, semanticColor(SemanticColor::primary, *this)))
    , m_message(new ElidedSelectableLabel)
    , m_notice(new QLabel)
    , m_secondary(makeButton(QStringLiteral("secondaryAction")))
    , m_primary(makeButton(QStringLiteral("primaryAction")))
    , m_expand(makeButton(QStringLiteral("expand")))
{
    setFixedSize(barSize);
    setFont(productFont(ProductMetrics::body));
    m_indicator->setObjectName(QStringLiteral("indicator"));
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    m_elapsed->setFont(monospacedDigitFont(font()));
    m_elapsed->setAlignment(Qt::AlignCenter);
    m_elapsed->setFixedWidth(kElapsedWidth);
    m_meter->setObjectName(QStringLiteral("meter"));
    m_meter->setFixedSize(kMeterSize);
    m_message->setObjectName(QStringLiteral("message"));
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setFont(productFont(ProductMetrics::metadata));
    // Characters such as "<" in a notice are shown as they are instead of being read as markup.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    const QString expand = QStringLiteral("Expand Quorvantis");
    m_expand->setAccessibleName(expand);
    m_expand->setToolTip(expand);
    // The action is looked up at the time of the click, so this one connection serves both pause
    // and resume as refresh() swaps the stored action.
    connect(m_secondary, &QAbstractButton::clicked, this, [this] {
        if (m_secondaryAction)
            m_secondaryAction->perform(m_session);
    });
    connect(m_primary, &QAbstractButton::clicked, this, [this] {
        if (m_primaryAction)
            m_primaryAction->perform(m_session);
    });
    connect(m_expand, &QAbstractButton::clicked, this, [this] { m_session.setCompact(false); });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    row->setSpacing(kCompactRecordingViewSpacing);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    row->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    row->addWidget(m_meter, 0, Qt::AlignVCenter);
    row->addWidget(divider(), 0, Qt::AlignVCenter);
    // The message and the notice both have stretch 1, but refresh() shows only one of them at a
    // time, so the visible one takes all the spare width.
    row->addWidget(m_message, 1, Qt::AlignVCenter);
    // The bar's whole height, its lines centred within it.
    row->addWidget(m_notice, 1);
    row->addWidget(divider(), 0, Qt::AlignVCenter);
    row->addWidget(m_secondary, 0, Qt::AlignVCenter);
    row->addWidget(m_primary, 0, Qt::AlignVCenter);
    row->addWidget(m_expand, 0, Qt::AlignVCenter);

    // Fills the widgets and the stored actions straight away; without this call the bar would stay
    // blank until the session's next change.
    refresh();
    (new ViewRefresh(*this, [this] { refresh(); }))->watch(&m_session, &ProductSession::changed);
}

void CompactRecordingView::focusRecordingControl()
{
    // The bar may come in front before its refresh of the session's last change has run: its
    // buttons are brought up to date first, or the keyboard would land on one about to go.
    refresh();
    // The order sets the priority. For example, when ready during an account transition the start
    // button is disabled and the secondary one hidden, so the focus goes to the expand button.
    for (QToolButton *button : { m_primary, m_secondary, m_expand }) {
        // Visibility is asked relative to the bar, so a button counts as visible even if the bar
        // itself is not on screen yet.
        if (button->isVisibleTo(this) && button->isEnabled()) {
            button->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
    }
}

// Called from the constructor's initialiser list, so it may use only members declared before the
// buttons, here `m_context`. The caller sets the icon and the name later.
QToolButton *CompactRecordingView::makeButton(const QString &objectName)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setFixedSize(kButtonSide, kButtonSide);
    button->setIconSize(QSize(ProductMetrics::body, ProductMetrics::body));
    button->setFocusPolicy(Qt::StrongFocus);
    ToolbarGlassButtonStyle::apply(*button, m_context);
    return button;
}

// Maps an action to its button's look. Only start can be disabled, while the account is in
// transition; the other three are enabled whenever the presentation offers them.
CompactRecordingView::ActionButtonLook CompactRecordingView::actionButton(CompactRecordingAction action) const
{
    switch (action.value()) {
    case CompactRecordingAction::start:
        return { QStringLiteral("record.circle"), SemanticColor::primary, QStringLiteral("Start recording"),
                 !m_session.isAccountTransitioning() };
    case CompactRecordingAction::pause:
        return { QStringLiteral("pause.fill"), SemanticColor::primary, QStringLiteral("Pause"), true };
    case CompactRecordingAction::resume:
        return { QStringLiteral("play.fill"), SemanticColor::primary, QStringLiteral("Resume"), true };
    case CompactRecordingAction::stop:
        return { QStringLiteral("stop.fill"), SemanticColor::red, QStringLiteral("Stop recording"), true };
    }
    return {};
}

void CompactRecordingView::showAction(QToolButton &button, std::optional<CompactRecordingAction> &shown,
                                      const std::optional<CompactRecordingAction> &action)
{
    // Stored before the early return, so that a hidden button also loses its action and its click
    // handler finds nothing to perform.
    shown = action;
    button.setVisible(action.has_value());
    // The old icon and label stay on the hidden button and are overwritten before it is offered
    // again.
    if (!action)
        return;
    const ActionButtonLook look = actionButton(*action);
    button.setIcon(m_context.symbols->icon(look.symbol, semanticColor(look.color, *this), ProductMetrics::body,
                                           devicePixelRatioF()));
    button.setAccessibleName(look.label);
    button.setToolTip(look.label);
    button.setEnabled(look.enabled);
}

// Rewrites every changing part of the bar from the session's present state, without comparing it
// with what was shown before. This makes it fit to run at any time, be it after a session change,
// on a palette change or before the focus moves.
void CompactRecordingView::refresh()
{
    const CompactRecordingPresentation presentation(m_session.snapshot(), m_session.preferences().mode,
                                                    m_session.hasRecordingAccount());
    m_indicator->setIndicator(presentation.indicator);
    m_elapsed->setText(durationText(presentation.elapsed));
    // A notice takes precedence over the reason for a refused quit. If the chosen text is empty,
    // the message and the meter stay.
    const std::optional<QString> notice = m_session.notice() ? m_session.notice() : m_session.terminationWait();
    const bool showsNotice = notice && !notice->isEmpty();
    m_meter->setVisible(presentation.showsMeter && !showsNotice);
    m_meter->setLevels(presentation.levels);
    m_meter->setColor(semanticColor(SemanticColor::primary, *this));
    m_message->setVisible(!showsNotice);
    // A live transcript grows at its end, so the cut is made at its start; a status line is cut at
    // its end.
    m_message->setElideMode(presentation.showsTranscriptPreview ? Qt::ElideLeft : Qt::ElideRight);
    m_message->setFullText(presentation.message);
    // Named before it shows, so that a screen reader told of it reads the text.
    m_notice->setText(showsNotice ? *notice : QString());
    m_notice->setVisible(showsNotice);
    showAction(*m_secondary, m_secondaryAction, presentation.secondaryAction);
    showAction(*m_primary, m_primaryAction, presentation.primaryAction);
    // The expand button is offered in each state, so only its icon is renewed, for the current
    // colour and pixel ratio.
    m_expand->setIcon(m_context.symbols->icon(QStringLiteral("arrow.up.right.square"),
                                              semanticColor(SemanticColor::primary, *this), ProductMetrics::body,
                                              devicePixelRatioF()));
}

void CompactRecordingView::changeEvent(QEvent *event)
{
    // The base class handles the event first, so refresh() then resolves its colours after that
    // handling.
    QWidget::changeEvent(event);
    // The symbols are drawn in the appearance's colours.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void CompactRecordingView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(surface, ProductMaterialBackground::surfaceColor(ProductMaterialBackground::Material::regular,
                                                                     m_context, *this));
    // The outline's middle on the half pixel, so that the 1 px line stays sharp inside the surface.
    QPainterPath outline;
    // In the 540 × 46 bar the outline runs from 0.5 to 539.5 across and from 0.5 to 45.5 down. The
    // radius shrinks by the same half pixel, from 14 to 13.5, so that its corners run parallel to
    // the surface's.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    // The painter has no brush set, so drawing the path strokes the outline without filling over
    // the surface.
    painter.setPen(QPen(atOpacity(semanticColor(SemanticColor::primary, *this), kCompactRecordingViewOutlineOpacity), 1));
    painter.drawPath(outline);
}
