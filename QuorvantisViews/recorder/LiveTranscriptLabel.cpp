// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveTranscriptLabel.h"

#include <QuorvantisViews/toolkit/LabelTextAccessible.h>

#include <mutex>

namespace {
// Shows a live transcript as escaped rich text and keeps the plain string beside it. The factory
// gives screen readers that plain string as the value, read through the label at each request, so
// they do not meet the markup.
QAccessibleInterface *liveTranscriptFactory(const QString &, QObject *object)
{
    if (auto *label = qobject_cast<LiveTranscriptLabel *>(object))
        return new LabelTextAccessible(label, [label] { return label->transcript(); }, QAccessible::Value);
    return nullptr;
}
}

LiveTranscriptLabel::LiveTranscriptLabel(QWidget *parent)
    : QLabel(parent)
{
    // The factory is global to the application, so it is installed once, however many labels are
    // made.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&liveTranscriptFactory); });
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
}

// The text is escaped before its line breaks become tags, or the tags would be escaped too: "a<b",
// a line break and "c" become "a&lt;b<br>c".
void LiveTranscriptLabel::setTranscript(const QString &transcript)
{
    if (transcript == m_transcript)
        return;
    m_transcript = transcript;
    // Rich text only for the space between lines; the transcript itself is escaped.
    setText(QStringLiteral("<div style=\"-qt-line-height-type: line-distance; line-height: %1px;\">%2</div>")
                .arg(lineSpacing)
                .arg(transcript.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    // Sent after `m_transcript` is updated, so a reader that asks back gets the new text.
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
    // Zero width lets a layout narrow the label freely, as its text wraps.
    return { 0, fontMetrics().height() };
}
