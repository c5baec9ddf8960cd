// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountUsageRow.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QPainter>
#include <QPointer>

namespace {
// Lays out and paints a usage row, and ties the loading of its figures to its being shown. Text
// flows one way: a load asks the controller to refresh, the controller's state signal leads to
// present(), and present() writes the label and tooltip. Loads are driven by show and hide events
// and by the generation signal; m_load holds the cancellation source of the latest one until
// cancelLoad() takes it out.
constexpr int symbolColumn = 16;
constexpr int padding = 8;
constexpr int spacing = 8;
// Added to the 8 px of spacing before the stretch, this keeps at least 12 px between "Usage" and
// the trailing text.
constexpr int shortestSpace = 4;
}

AccountUsageRow::AccountUsageRow(ProductAccountUsageController &usage, TintedSymbolCache &symbols, QWidget *parent)
    : QWidget(parent)
    , m_usage(usage)
    , m_symbols(symbols)
    , m_symbolColumn(new QSpacerItem(symbolColumn, symbolColumn, QSizePolicy::Fixed, QSizePolicy::Fixed))
    , m_label(new SecondaryLabel)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(0);
    row->addSpacerItem(m_symbolColumn);
    row->addSpacing(spacing);
    row->addWidget(new QLabel(QStringLiteral("Usage")));
    row->addSpacing(spacing);
    row->addStretch(1);
    row->addSpacing(shortestSpace);
    row->addWidget(m_label);
    present();

    auto *refresh = new ViewRefresh(*this, [this] { present(); });
    refresh->watch(&usage, &ProductAccountUsageController::stateChanged);
    connect(&usage, &ProductAccountUsageController::generationChanged, this, [this] {
        // A hidden row skips this, since its next show event starts a load anyway. A minimised
        // window's widgets still count as visible to Qt, so there the load is renewed.
        if (isVisible())
            startLoad();
    });
}

// A row destroyed while shown still has to end its load: once this destructor has run, a hide from
// the base class no longer reaches the override here.
AccountUsageRow::~AccountUsageRow()
{
    cancelLoad();
}

// Idle reads as loading because showing the row starts a load. The usage is dereferenced only in
// the available case, where a source of "none" is tested first and replaces the remaining amount.
QString AccountUsageRow::label(const ProductAccountUsageController::State &state)
{
    using State = ProductAccountUsageController::State;
    switch (state.value()) {
    case State::signedOut:
        return QStringLiteral("Sign in");
    case State::idle:
    case State::loading:
        return QStringLiteral("Loading…");
    case State::unavailable:
        return QStringLiteral("Unavailable");
    case State::available:
        if (state.usage()->source == QLatin1String("none"))
            return QStringLiteral("Free forever");
        return state.usage()->remainingLabel();
    }
    Q_UNREACHABLE();
}

QString AccountUsageRow::toolTip(const ProductAccountUsageController::State &state)
{
    if (state.usage())
        return state.usage()->detail();
    return QStringLiteral("Current cloud transcription allowance. Local transcription stays free.");
}

QString AccountUsageRow::labelText() const
{
    return m_label->text();
}

void AccountUsageRow::present()
{
    m_label->setText(label(m_usage.state()));
    setToolTip(toolTip(m_usage.state()));
}

// At most one load is current: the previous one is cancelled before its source is replaced, as
// afterwards nothing here could reach it.
void AccountUsageRow::startLoad()
{
    cancelLoad();
    const CancellationSource load;
    m_load = load;
    // The task may begin after the controller is gone, so it holds a QPointer, which turns null by
    // itself, and its own token instead of reading m_load, which may by then belong to a later
    // load.
    launch(this, [usage = QPointer(&m_usage), token = load.token()]() -> QCoro::Task<void> {
        // Hidden, or moved on to another generation, before the load began.
        if (!usage || token.isCancelled())
            co_return;
        QCoro::Task<void> loading = usage->refresh(token);
        co_await std::move(loading);
    });
}

void AccountUsageRow::cancelLoad()
{
    // m_load is emptied before the cancel runs, so repeated calls, such as a hide followed by
    // destruction, find nothing left to cancel.
    if (m_load)
        std::exchange(m_load, std::nullopt)->cancel();
}

void AccountUsageRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window coming back from the window system's hiding is no new showing of the row.
    if (!event->spontaneous())
        startLoad();
}

void AccountUsageRow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        cancelLoad();
}

void AccountUsageRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap symbol = m_symbols.pixmap(QStringLiteral("gauge.with.dots.needle.33percent"),
                                            semanticColor(SemanticColor::secondary, *this), symbolColumn,
                                            devicePixelRatioF());
    // The spacer draws nothing and only reserves the place; painting follows its geometry, also
    // when the layout is mirrored. With the column at x = 8 to 24, a symbol 14 px wide is centred
    // on 16 and starts at 9.
    QRectF target(QPointF(), symbol.deviceIndependentSize());
    target.moveCenter(QRectF(m_symbolColumn->geometry()).center());
    painter.drawPixmap(target.topLeft(), symbol);
}
