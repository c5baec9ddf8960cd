// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveTranscriptAccessible.h"

#include "LiveTranscriptText.h"

// Lets assistive technology read and select a transcript widget's text. create() makes the
// interface for a matching widget, interface_cast() exposes the text part, and the remaining
// methods pass each question on to the widget, so no text or selection is copied here. Offsets
// count UTF-16 units of the transcript string.
LiveTranscriptAccessible::LiveTranscriptAccessible(LiveTranscriptText *text)
    : QAccessibleWidget(text, QAccessible::StaticText)
{
}

QAccessibleInterface *LiveTranscriptAccessible::create(const QString &, QObject *object)
{
    if (auto *text = qobject_cast<LiveTranscriptText *>(object))
        return new LiveTranscriptAccessible(text);
    // Null tells QAccessible that this factory does not handle the object, so that it can ask
    // another.
    return nullptr;
}

LiveTranscriptText &LiveTranscriptAccessible::transcriptText() const
{
    // The cast relies on the constructor, which accepts only a LiveTranscriptText.
    return *static_cast<LiveTranscriptText *>(widget());
}

void *LiveTranscriptAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // With two base classes the text part can lie at another address than the object, so the
    // pointer is converted to that base before it becomes `void *`.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString LiveTranscriptAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return transcriptText().transcript();
    return QAccessibleWidget::text(kind);
}

void LiveTranscriptAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    // Only index 0 can name a selection; for any other the offsets stay 0 and 0.
    if (selectionIndex != 0 || !transcriptText().hasSelection())
        return;
    *startOffset = transcriptText().selectionStart();
    *endOffset = transcriptText().selectionEnd();
}

int LiveTranscriptAccessible::selectionCount() const
{
    return transcriptText().hasSelection() ? 1 : 0;
}

void LiveTranscriptAccessible::addSelection(int startOffset, int endOffset)
{
    // There is at most one selection, so adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

void LiveTranscriptAccessible::removeSelection(int)
{
    // Collapses the selection to an empty range at the cursor, which stays where it was.
    setCursorPosition(transcriptText().cursorPosition());
}

void LiveTranscriptAccessible::setSelection(int, int startOffset, int endOffset)
{
    transcriptText().select(startOffset, endOffset);
}

int LiveTranscriptAccessible::cursorPosition() const
{
    return transcriptText().cursorPosition();
}

void LiveTranscriptAccessible::setCursorPosition(int position)
{
    transcriptText().select(position, position);
}

QString LiveTranscriptAccessible::text(int startOffset, int endOffset) const
{
    // `endOffset` is exclusive: offsets 3 and 8 give the five characters 3 to 7.
    return transcriptText().transcript().mid(startOffset, endOffset - startOffset);
}

int LiveTranscriptAccessible::characterCount() const
{
    return int(transcriptText().transcript().size());
}

QRect LiveTranscriptAccessible::characterRect(int offset) const
{
    if (offset < 0 || offset >= characterCount())
        return {};
    const QRect drawn = transcriptText().characterRect(offset);
    // Accessibility works in screen coordinates, so the corner is mapped while the size is kept.
    return { transcriptText().mapToGlobal(drawn.topLeft()), drawn.size() };
}

int LiveTranscriptAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = transcriptText().mapFromGlobal(point);
    // A point outside the widget gives -1 and is not matched to the nearest character.
    return transcriptText().rect().contains(local) ? transcriptText().positionAt(local) : -1;
}

QString LiveTranscriptAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}
