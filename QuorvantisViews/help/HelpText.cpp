// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpText.h"

HelpText::HelpText(const QString &text, QWidget *parent)
    : QLabel(parent)
    , m_plainText(text)
{
    // Qt's rich text is the label's only way to space lines: the distance below every line.
    setTextFormat(Qt::RichText);
    setText(QStringLiteral("<p style=\"margin:0; line-height:%1px; -qt-line-height-type:line-distance\">%2</p>")
                .arg(lineSpacing)
                .arg(text.toHtmlEscaped()));
    setAccessibleName(text);
    setWordWrap(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
}
