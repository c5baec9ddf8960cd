// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

class LiveTranscriptText;

// A live transcript as a screen reader needs it: static text named by its heading whose value is
// the transcript, with a Text interface over it: its characters and where they are drawn, the
// cursor, and the selection a person made, which the reader may also set.
class LiveTranscriptAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LiveTranscriptAccessible(LiveTranscriptText *text);

    // The factory QAccessible asks for the interface of a LiveTranscriptText.
    static QAccessibleInterface *create(const QString &className, QObject *object);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    LiveTranscriptText &transcriptText() const;
};
