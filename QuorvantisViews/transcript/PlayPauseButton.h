// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

class TintedSymbolCache;

// The transcript page's round play and pause button: a 31 px circle in the primary colour with its
// symbol in the text-background colour, and the keyboard focus ring 3 px outside the circle, which
// the button's frame leaves room for.
class PlayPauseButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int diameter = 31;
    static constexpr int ringOutset = 3;
    static constexpr int symbolSize = 13;

    explicit PlayPauseButton(TintedSymbolCache &symbols, QWidget *parent = nullptr);

    // "play.fill" or "pause.fill".
    void setSymbol(const QString &name);
    const QString &symbol() const { return m_symbol; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TintedSymbolCache &m_symbols;
    QString m_symbol = QStringLiteral("play.fill");
};
