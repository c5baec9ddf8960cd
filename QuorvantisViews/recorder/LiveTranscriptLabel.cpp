// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveTranscriptLabel.h"

#include <QAccessibleWidget>

#include <mutex>

namespace {
// The label as static text whose characters a screen reader can read and select.
class LiveTranscriptAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LiveTranscriptAccessible(LiveTranscriptLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return transcript();
        return QAccessibleWidget::text(kind);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QLabel &shown = label();
        if (selectionIndex == 0 && shown.hasSelectedText()) {
            *startOffset = shown.selectionStart();
            *endOffset = *startOffset + int(shown.selectedText().size());
        }
    }
    int selectionCount() const override { return label().hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { label().setSelection(0, 0); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        label().setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        return transcript().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(transcript().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    LiveTranscriptLabel &label() const { return *static_cast<LiveTranscriptLabel *>(widget()); }
    const QString &transcript() const { return label().transcript(); }
};

QAccessibleInterface *liveTranscriptFactory(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<LiveTranscriptLabel *>(object))
        return new LiveTranscriptAccessible(label);
    return nullptr;
}
}

LiveTranscriptLabel::LiveTranscriptLabel(QWidget *parent)
    : QLabel(parent)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&liveTranscriptFactory); });
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
}

void LiveTranscriptLabel::setTranscript(const QString &transcript)
{
    if (transcript == m_transcript)
        return;
    m_transcript = transcript;
    // Rich text only for the space between lines; the transcript itself is escaped.
    setText(QStringLiteral("<div style=\"-qt-line-height-type: line-distance; line-height: %1px;\">%2</div>")
                .arg(lineSpacing)
                .arg(transcript.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent changed(this, 0, QString(), m_transcript);
        QAccessible::updateAccessibility(&changed);
    }
}

QSize LiveTranscriptLabel::sizeHint() const
{
    return { fontMetrics().averageCharWidth() * 40, fontMetrics().height() };
}

QSize LiveTranscriptLabel::minimumSizeHint() const
{
    return { 0, fontMetrics().height() };
}
