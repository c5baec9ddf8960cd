// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptFooter.h"

#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QEvent>
#include <QHBoxLayout>

namespace {
constexpr int transcriptFooterSpacing = 7;
constexpr int transcriptFooterSymbolSize = ProductMetrics::metadata;

QLabel *footerLabel(const QString &text = {})
{
    auto *label = new SecondaryLabel(text);
    label->setFont(productFont(ProductMetrics::metadata));
    return label;
}
}

TranscriptFooter::TranscriptFooter(TintedSymbolCache &symbols, QWidget *parent)
    : QWidget(parent)
    , m_symbols(symbols)
    , m_symbol(new QLabel)
    , m_save(footerLabel())
    , m_dot(footerLabel(QStringLiteral("\u00B7")))
    , m_paste(footerLabel())
    , m_history(new ProductLinkButton(QStringLiteral("View paste history")))
{
    m_history->setFont(productFont(ProductMetrics::metadata));
    // Installed as the footer's layout, so adding the parts below makes the footer their parent
    // and owner; they were made without one.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(transcriptFooterSpacing);
    // The casts give the list a single element type, which a braced list in a range-for needs.
    for (QWidget *part : { static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_save),
                           static_cast<QWidget *>(m_dot), static_cast<QWidget *>(m_paste),
                           static_cast<QWidget *>(m_history) })
        row->addWidget(part, 0, Qt::AlignVCenter);
    // Takes the spare width, so that the parts stay together at the leading edge.
    row->addStretch();
    connect(m_history, &QAbstractButton::clicked, this, &TranscriptFooter::historyRequested);
}

void TranscriptFooter::present(const TranscriptFooterText &text)
{
    // Stored before painting, because paintSymbol reads m_shown, both here and later when the
    // palette changes.
    m_shown = text;
    paintSymbol();
    m_save->setText(text.saveText);
    // The layout gives hidden parts neither room nor spacing, so without a paste only the symbol
    // and the save text remain.
    const bool pasted = text.pasteText.has_value();
    for (QWidget *part : { static_cast<QWidget *>(m_dot), static_cast<QWidget *>(m_paste),
                           static_cast<QWidget *>(m_history) })
        part->setVisible(pasted);
    m_paste->setText(text.pasteText.value_or(QString()));
    m_paste->setToolTip(text.pasteDetail);
}

void TranscriptFooter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The symbol is a pixmap with its tint already in it, so it has to be fetched again for the
    // new palette's colours.
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
}

void TranscriptFooter::paintSymbol()
{
    // A palette change can arrive before present has named a symbol.
    if (m_shown.symbol.isEmpty())
        return;
    const QColor tint = semanticColor(m_shown.saved ? SemanticColor::green : SemanticColor::orange, *this);
    m_symbol->setPixmap(m_symbols.pixmap(m_shown.symbol, tint, transcriptFooterSymbolSize, devicePixelRatioF()));
}
