// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmptyPage.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// Centres a symbol, a title and a wrapped detail text on an otherwise empty page. The constructor
// builds the labels and their layout, then applyColors() tints the symbol and the detail;
// changeEvent() runs it again when the palette changes, because a tinted pixmap cannot follow the
// palette by itself.
constexpr int symbolSize = 30;
}

EmptyPage::EmptyPage(const QString &symbol, const QString &title, const QString &detail, TintedSymbolCache &symbols,
                     QWidget *parent)
    : QWidget(parent)
    , m_symbolName(symbol)
    , m_symbols(symbols)
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(title, this))
    , m_detail(new QLabel(detail, this))
{
    m_symbol->setAlignment(Qt::AlignCenter);
    m_title->setFont(productFont(17, QFont::Medium));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    m_detail->setFont(productFont(ProductMetrics::body));
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setMaximumWidth(detailWidth);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(30, 30, 30, 30);
    stack->setSpacing(12);
    // This stretch and the equal one at the end share the spare height, which keeps the group in
    // the vertical middle.
    stack->addStretch(1);
    stack->addWidget(m_symbol, 0, Qt::AlignHCenter);
    stack->addWidget(m_title, 0, Qt::AlignHCenter);
    // Centred by the space on either side rather than by an alignment, with which the layout would
    // not give the wrapped lines their height.
    m_detail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *detailRow = new QHBoxLayout;
    detailRow->setSpacing(0);
    detailRow->addStretch(1);
    // The large stretch lets the detail grow to its 350 px limit before the sides take much. On a
    // page 800 px wide the row has 740 px, so the detail gets 350 and each side about 195.
    detailRow->addWidget(m_detail, 100);
    detailRow->addStretch(1);
    stack->addLayout(detailRow);
    stack->addStretch(1);
    applyColors();
}

void EmptyPage::changeEvent(QEvent *event)
{
    // Recolouring the detail label does not send this page a palette change, so the call does not
    // repeat itself.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void EmptyPage::applyColors()
{
    m_symbol->setPixmap(m_symbols.pixmap(m_symbolName, semanticColor(SemanticColor::tertiary, *this), symbolSize,
                                         devicePixelRatioF()));
    // Changes one role in a copy of the label's palette and leaves the others alone. Once set
    // here, that role no longer follows the page's palette, so it has to be set again at each
    // change.
    QPalette detailPalette = m_detail->palette();
    detailPalette.setColor(QPalette::WindowText, semanticColor(SemanticColor::secondary, *this));
    m_detail->setPalette(detailPalette);
}
