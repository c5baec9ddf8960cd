// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

class TintedSymbolCache;

// A row of the profile menu: its symbol and its title, leading-aligned across the card's width,
// padded 8 px, the whole rectangle taking clicks, and its focus ring (radius 6) along its bounds.
// Its accessible name is its title, which shows as it stands: an "&" in it marks no mnemonic. The
// title and symbol change with the account row's case.
class ProfileMenuRow final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int padding = 8;
    static constexpr int symbolSize = 16;
    static constexpr int spacing = 8;

    ProfileMenuRow(const QString &title, const QString &symbol, TintedSymbolCache &symbols, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    const QString &symbol() const { return m_symbol; }
    void setContent(const QString &title, const QString &symbol);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_symbol;
    TintedSymbolCache &m_symbols;
};
