// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class ProductPlainButton;
class QLineEdit;
class QSpacerItem;
class TintedSymbolCache;
struct ViewContext;

// A keyboard-focus state its owner keeps: `get` reads it, `set` records the field's own changes.
struct FocusBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

// The rounded search box: the "magnifyingglass" symbol, a frameless line edit whose placeholder is
// also its accessible name, and while it holds text a "Clear search" button that empties it. While
// it has the effective focus (the caller's `focus` binding when it gives one, else the field's
// own), the product's focus ring takes the place of its outline. Only with a binding, while it is true and the field holds text, does Escape press the
// clear button; otherwise the field leaves Escape to the caller. As wide as it is made; its height
// follows its content.
class SearchField final : public QWidget {
    Q_OBJECT

public:
    SearchField(const QString &placeholder, const ViewContext &context, std::optional<FocusBinding> focus = {},
                QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

    // Moves the keyboard focus to or from the line edit as the caller's binding now says; the caller
    // calls it after changing its focus state.
    void followFocusBinding();

    // The effective focus state.
    bool isFocused() const;
    QLineEdit &lineEdit() const { return *m_lineEdit; }
    ProductPlainButton &clearButton() const { return *m_clearButton; }

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool holdsEscape() const;

    std::optional<FocusBinding> m_focus;
    bool m_ownFocus = false;
    TintedSymbolCache &m_symbols;
    QSpacerItem *m_symbolSpace;
    QLineEdit *m_lineEdit;
    ProductPlainButton *m_clearButton;
};
