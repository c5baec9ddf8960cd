// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

#include <functional>

class QLabel;

// A selectable label as a screen reader needs it: static text named by its plain text, with a Text
// interface over it (its characters, and the selection a person made, which the reader may also
// set). Qt 6.4's own interface of a label names it but gives no Text interface.
class LabelTextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    LabelTextAccessible(QLabel *label, std::function<QString()> plainText);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    QLabel &label() const;

    std::function<QString()> m_plainText;
};
