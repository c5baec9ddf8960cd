// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpText.h"

#include <QHash>

#include <functional>

namespace {
// What a paragraph is asked: its size hint, its minimum size hint, or its height for a width.
enum class HelpTextQuestion { sizeHint, minimumSizeHint, heightForWidth };

struct HelpTextSizeKey {
    QString text;
    QString font;
    int dotsPerInch = 0;
    HelpTextQuestion question = HelpTextQuestion::sizeHint;
    int width = -1;

    bool operator==(const HelpTextSizeKey &) const = default;
};

size_t qHash(const HelpTextSizeKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.dotsPerInch, int(key.question), key.width);
}

// The answers of every paragraph so far; a window resized over and over adds a few per width, so
// they are forgotten past a bound.
QSize helpTextSize(const HelpText &text, HelpTextQuestion question, int width, const std::function<QSize()> &work)
{
    constexpr qsizetype kMostKept = 4096;
    static QHash<HelpTextSizeKey, QSize> known;
    // The style may set the font.
    text.ensurePolished();
    HelpTextSizeKey key { text.plainText(), text.font().key(), text.logicalDpiY(), question, width };
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    const QSize size = work();
    if (known.size() >= kMostKept)
        known.clear();
    known.insert(std::move(key), size);
    return size;
}
}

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

QSize HelpText::sizeHint() const
{
    return helpTextSize(*this, HelpTextQuestion::sizeHint, -1, [this] { return QLabel::sizeHint(); });
}

QSize HelpText::minimumSizeHint() const
{
    return helpTextSize(*this, HelpTextQuestion::minimumSizeHint, -1, [this] { return QLabel::minimumSizeHint(); });
}

int HelpText::heightForWidth(int width) const
{
    return helpTextSize(*this, HelpTextQuestion::heightForWidth, width,
                        [this, width] { return QSize(width, QLabel::heightForWidth(width)); })
        .height();
}
