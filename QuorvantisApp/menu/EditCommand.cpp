// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditCommand.h"

#include <QuorvantisViews/recorder/LiveTranscriptText.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {
// Decides whether an edit command can act on the focused widget, then carries it out. The public
// query finds the widget's kind by successive casts and hands text controls to a per-kind test,
// while labels and the transcript are answered in place. Performing runs the same query first and
// then repeats the casts, so both functions must know the same kinds of widget. Nothing is stored:
// each answer reflects the selection, undo stack and text at the moment of the call.
bool lineEditApplies(EditCommand command, const QLineEdit &field)
{
    // Cut and copy need the normal echo mode, so a password field never puts its text on the
    // clipboard, even with a selection.
    const bool shown = field.echoMode() == QLineEdit::Normal;
    switch (command) {
    case EditCommand::undo:
        return field.isUndoAvailable();
    case EditCommand::redo:
        return field.isRedoAvailable();
    case EditCommand::cut:
        return shown && !field.isReadOnly() && field.hasSelectedText();
    case EditCommand::copy:
        return shown && field.hasSelectedText();
    case EditCommand::paste:
        return !field.isReadOnly();
    case EditCommand::selectAll:
        return !field.text().isEmpty();
    }
    return false;
}

// QTextEdit and QPlainTextEdit alike.
template<typename Editor>
bool editorApplies(EditCommand command, const Editor &editor)
{
    const bool editable = !editor.isReadOnly();
    const bool selected = editor.textCursor().hasSelection();
    switch (command) {
    case EditCommand::undo:
        return editable && editor.document()->isUndoAvailable();
    case EditCommand::redo:
        return editable && editor.document()->isRedoAvailable();
    case EditCommand::cut:
        return editable && selected;
    case EditCommand::copy:
        return selected;
    case EditCommand::paste:
        // canPaste() also looks at the clipboard, so an editable editor still refuses content it
        // cannot insert.
        return editable && editor.canPaste();
    case EditCommand::selectAll:
        return !editor.document()->isEmpty();
    }
    return false;
}

bool selectable(const QLabel &label)
{
    return label.textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// Also serves QLineEdit, which shares these six slot names. It checks nothing itself, so callers
// must have asked editCommandApplies() first.
template<typename Editor>
void performInEditor(EditCommand command, Editor &editor)
{
    switch (command) {
    case EditCommand::undo:
        return editor.undo();
    case EditCommand::redo:
        return editor.redo();
    case EditCommand::cut:
        return editor.cut();
    case EditCommand::copy:
        return editor.copy();
    case EditCommand::paste:
        return editor.paste();
    case EditCommand::selectAll:
        return editor.selectAll();
    }
}
}

bool editCommandApplies(EditCommand command, const QWidget *focused)
{
    // No focus or a disabled widget rules out every command, and the casts below can rely on a
    // non-null pointer.
    if (!focused || !focused->isEnabled())
        return false;
    if (const auto *field = qobject_cast<const QLineEdit *>(focused))
        return lineEditApplies(command, *field);
    if (const auto *editor = qobject_cast<const QTextEdit *>(focused))
        return editorApplies(command, *editor);
    if (const auto *editor = qobject_cast<const QPlainTextEdit *>(focused))
        return editorApplies(command, *editor);
    // A label without selectable text falls through to the final false.
    if (const auto *label = qobject_cast<const QLabel *>(focused); label && selectable(*label)) {
        return (command == EditCommand::copy && label->hasSelectedText())
            || (command == EditCommand::selectAll && !label->text().isEmpty());
    }
    if (const auto *transcript = qobject_cast<const LiveTranscriptText *>(focused)) {
        return (command == EditCommand::copy && transcript->hasSelection())
            || (command == EditCommand::selectAll && !transcript->transcript().isEmpty());
    }
    return false;
}

void performEditCommand(EditCommand command, QWidget *focused)
{
    // The branches below depend on this gate: for labels and the transcript only copy and
    // selectAll get past it, so their plain else can only mean selectAll.
    if (!editCommandApplies(command, focused))
        return;
    if (auto *field = qobject_cast<QLineEdit *>(focused))
        return performInEditor(command, *field);
    if (auto *editor = qobject_cast<QTextEdit *>(focused))
        return performInEditor(command, *editor);
    if (auto *editor = qobject_cast<QPlainTextEdit *>(focused))
        return performInEditor(command, *editor);
    if (auto *label = qobject_cast<QLabel *>(focused)) {
        if (command == EditCommand::copy)
            QGuiApplication::clipboard()->setText(label->selectedText());
        else
            label->setSelection(0, int(label->text().size()));
        return;
    }
    if (auto *transcript = qobject_cast<LiveTranscriptText *>(focused)) {
        if (command == EditCommand::copy)
            transcript->copy();
        else
            transcript->select(0, int(transcript->transcript().size()));
    }
}
