// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class TintedSymbolCache;

// What a page shows when it has nothing to list: the symbol at 30 px in the tertiary colour, the
// title at 17 px medium and the detail at 13 px in the secondary colour, on centred lines at most
// 350 px wide, 12 px apart, in the middle of the space given less 30 px all round.
class EmptyPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int detailWidth = 350;

    EmptyPage(const QString &symbol, const QString &title, const QString &detail, TintedSymbolCache &symbols,
              QWidget *parent = nullptr);

    QLabel &titleLabel() const { return *m_title; }
    QLabel &detailLabel() const { return *m_detail; }

protected:
    void changeEvent(QEvent *event) override;

private:
    // Draws the symbol and colours the detail in the current appearance.
    void applyColors();

    QString m_symbolName;
    TintedSymbolCache &m_symbols;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_detail;
};
