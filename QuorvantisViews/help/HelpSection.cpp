// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpSection.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
constexpr int kRowSpacing = 16;
}

HelpSection::HelpSection(const QString &title, QString symbol, TintedSymbolCache &symbols, QWidget *parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_symbols(symbols)
    , m_title(new QLabel(title))
    , m_layout(new QVBoxLayout(this))
{
    m_title->setFont(productFont(ProductMetrics::body, QFont::DemiBold));
    m_title->setWordWrap(true);
    // The symbol goes in the space before the title.
    m_title->setContentsMargins(symbolSize + symbolGap, 0, 0, 0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    // The label was made without a parent; adding it to the installed layout makes the section its
    // owner.
    m_layout->addWidget(m_title);
}

void HelpSection::addText(QWidget *text)
{
    m_layout->addWidget(text);
}

void HelpSection::addButton(QWidget *button)
{
    // The alignment keeps the button at its size hint; without it the layout would stretch it
    // across the column.
    m_layout->addWidget(button, 0, Qt::AlignLeft);
}

void HelpSection::addRow(const QList<QWidget *> &items)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(kRowSpacing);
    for (QWidget *item : items)
        row->addWidget(item, 0, Qt::AlignVCenter);
    // Takes up the spare width, which would otherwise be spread between the items.
    row->addStretch();
    m_layout->addLayout(row);
}

void HelpSection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap symbol = m_symbols.pixmap(m_symbol, semanticColor(SemanticColor::primary, *this), symbolSize,
                                            devicePixelRatioF());
    // Centred on the title's first line.
    const QRect title = m_title->geometry();
    // Uses the height of one line, not of the label, so a wrapped title keeps the symbol beside
    // its first line. With the title at 0 and 20 px lines the centre is 10, and a 16 px symbol
    // starts at 2.
    const int lineCentre = title.top() + m_title->fontMetrics().height() / 2;
    painter.drawPixmap(QPointF(title.left(), lineCentre - symbol.deviceIndependentSize().height() / 2), symbol);
}
