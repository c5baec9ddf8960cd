// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

class TintedSymbolCache;

// A row of the sidebar: an optional symbol in an 18 px column, 10 px before the title on one line,
// padded (12 px across and 10 px down for the navigation rows), on a rounded rectangle (radius 7) filled with the primary colour while the
// row is selected, with its focus ring along the same rectangle; the whole rectangle takes clicks.
// Its accessible name is its title unless set apart. A row that exposes its selection reads as
// selectable to assistive technologies, and as selected while it is.
class SidebarRowButton final : public QAbstractButton {
    Q_OBJECT

public:
    struct Style {
        // None: the title alone.
        QString symbol {};
        int horizontalPadding = 12;
        int verticalPadding = 10;
        // The primary colour's opacity behind a selected row.
        qreal selectedOpacity = 0.06;
        bool exposesSelection = true;
    };

    // The navigation and settings rows.
    static Style navigation(const QString &symbol);
    // The recent recordings' rows: the title alone, padded 9 px vertically, highlighted at 0.055, the
    // highlight not exposed as a selection.
    static Style recent();
    // "Back to app": the symbol and title alone, without padding or selection.
    static Style plain(const QString &symbol);

    static constexpr int symbolColumn = 18;
    static constexpr int spacing = 10;
    static constexpr qreal cornerRadius = 7;

    SidebarRowButton(const QString &title, Style style, TintedSymbolCache &symbols, QWidget *parent = nullptr);

    const Style &style() const { return m_style; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setTitle(const QString &title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    TintedSymbolCache &m_symbols;
    bool m_selected = false;
};
