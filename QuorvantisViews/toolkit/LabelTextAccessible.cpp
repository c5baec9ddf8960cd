// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabelTextAccessible.h"

#include <QLabel>

// Answers a screen reader from two sources: the name, the characters and their count come from
// m_plainText, called anew for each request, while the selection is read from and set on the
// QLabel itself. Offsets of one are used with the other, so the callback has to return the text as
// the label shows it. It must hold a function, as each use calls it directly.
LabelTextAccessible::LabelTextAccessible(QLabel *label, std::function<QString()> plainText)
    : QAccessibleWidget(label, QAccessible::StaticText)
    , m_plainText(std::move(plainText))
{
}

QLabel &LabelTextAccessible::label() const
{
    return *static_cast<QLabel *>(widget());
}

void *LabelTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast picks the second base, which lies at another address than the first; a plain `this`
    // turned into void * would reach the caller as the wrong object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString LabelTextAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name)
        return m_plainText();
    return QAccessibleWidget::text(kind);
}

void LabelTextAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    // A label has one selection at most, so any other index keeps the empty range 0 to 0.
    if (selectionIndex != 0 || !label().hasSelectedText())
        return;
    *startOffset = label().selectionStart();
    *endOffset = *startOffset + int(label().selectedText().size());
}

int LabelTextAccessible::selectionCount() const
{
    return label().hasSelectedText() ? 1 : 0;
}

void LabelTextAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void LabelTextAccessible::removeSelection(int)
{
    label().setSelection(0, 0);
}

void LabelTextAccessible::setSelection(int, int startOffset, int endOffset)
{
    // QLabel takes a start and a length: offsets 6 and 11 select the 5 characters from 6 on.
    label().setSelection(startOffset, endOffset - startOffset);
}

int LabelTextAccessible::cursorPosition() const
{
    return label().hasSelectedText() ? label().selectionStart() : 0;
}

QString LabelTextAccessible::text(int startOffset, int endOffset) const
{
    return m_plainText().mid(startOffset, endOffset - startOffset);
}

int LabelTextAccessible::characterCount() const
{
    return int(m_plainText().size());
}

QString LabelTextAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}
