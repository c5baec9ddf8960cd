// SPDX-License-Identifier: GPL-3.0-or-later
#include "SegmentText.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>

#include <QAccessibleWidget>
#include <QPainter>

#include <mutex>

namespace {
constexpr qreal ringRadius = 6;

// A selectable label as text: Qt's own interface of a label names it but gives no Text interface,
// so a screen reader could not move through it or read a selection.
class SegmentTextInterface final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SegmentTextInterface(SegmentText *label)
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
        if (kind == QAccessible::Name)
            return label()->plainText();
        return QAccessibleWidget::text(kind);
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !label()->hasSelectedText())
            return;
        *startOffset = label()->selectionStart();
        *endOffset = *startOffset + int(label()->selectedText().size());
    }
    int selectionCount() const override { return label()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { label()->setSelection(0, 0); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        label()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return label()->hasSelectedText() ? label()->selectionStart() : 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        return label()->plainText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(label()->plainText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    SegmentText *label() const { return static_cast<SegmentText *>(widget()); }
};

QAccessibleInterface *segmentTextFactory(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<SegmentText *>(object))
        return new SegmentTextInterface(label);
    return nullptr;
}
}

SegmentText::SegmentText(const QString &text, QWidget *parent)
    : QLabel(parent)
    , m_plainText(text)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&segmentTextFactory); });
    // Qt's rich text is the label's only way to space lines: the distance below every line.
    setTextFormat(Qt::RichText);
    setText(QStringLiteral("<p style=\"margin:0; line-height:%1px; -qt-line-height-type:line-distance\">%2</p>")
                .arg(lineSpacing)
                .arg(text.toHtmlEscaped()));
    setAccessibleName(text);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setContentsMargins(ringRoom, ringRoom, ringRoom, ringRoom);
}

void SegmentText::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    productFocusRing(painter, *this, rect(), FocusRingShape::roundedRectangle(ringRadius), 0);
}
