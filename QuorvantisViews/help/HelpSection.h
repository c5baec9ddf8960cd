// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;
class TintedSymbolCache;

// One section of the help page: its title (13 px semibold) after its symbol, which the section
// paints, then its items, 12 px apart, each at its full height for the section's width.
class HelpSection final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 12;
    static constexpr int symbolSize = 16;
    static constexpr int symbolGap = 6;

    HelpSection(const QString &title, QString symbol, TintedSymbolCache &symbols, QWidget *parent = nullptr);

    // Adds a text across the section's width under what is there.
    void addText(QWidget *text);
    // Adds a button at its own width, at the leading edge.
    void addButton(QWidget *button);
    // Adds a row of items, 16 px apart, vertically centred, at the leading edge.
    void addRow(const QList<QWidget *> &items);

    QLabel &title() const { return *m_title; }
    const QString &symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    TintedSymbolCache &m_symbols;
    QLabel *m_title;
    QVBoxLayout *m_layout;
};
