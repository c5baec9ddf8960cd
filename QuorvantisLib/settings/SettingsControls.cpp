// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsControls.h"

#include <QuorvantisPlatform/symbols/SymbolTable.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace {

// The system orange of the light and the dark appearance.
QColor warningOrange(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so a window colour of 127 counts as dark and gets the first
    // orange, while 128 gets the second.
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(255, 159, 10) : QColor(255, 149, 0);
}

QPixmap tintedWarningSymbol(const QColor &colour, int size, qreal ratio)
{
    // The pixmap is asked for at the screen's ratio, so that the symbol stays sharp on a scaled
    // display.
    QPixmap pixmap = symbolIcon(u"exclamationmark.triangle.fill").pixmap(QSize(size, size), ratio);
    QPainter painter(&pixmap);
    // SourceIn keeps the symbol's alpha and replaces its colour, so the fill tints the shape and
    // leaves the transparent part transparent. The filled rectangle is in device pixels but the
    // painter works in logical ones: at size 16 and ratio 2 it spans 32 by 32 over an area of 16
    // by 16, and the excess is clipped.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

}

QLabel *secondaryCaption(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // A role rather than a fixed colour, so the caption follows later palette changes by itself.
    label->setForegroundRole(QPalette::PlaceholderText);
    // The settings' font is given in pixels, which leaves it no point size to scale.
    QFont font = label->font();
    // A font set in points reports a pixel size of -1 and takes the other branch. A 13 pixel font
    // becomes 11, rounded from 11.05.
    if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * 0.85));
    else
        font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QLineEdit *titledField(const QString &title, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(title);
    edit->setAccessibleName(title);
    return edit;
}

QBoxLayout *titledRow(const QString &title, QWidget *trailing)
{
    // The row has no parent; the caller adds it to a layout, which then takes care of its widgets.
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(title);
    label->setBuddy(trailing);
    // Only a control that can take focus is named, and a name it already carries is kept.
    if (trailing->focusPolicy() != Qt::NoFocus && trailing->accessibleName().isEmpty())
        trailing->setAccessibleName(title);
    row->addWidget(label);
    row->addStretch();
    row->addWidget(trailing);
    return row;
}

SettingsWarning::SettingsWarning(const QString &message, QWidget *parent)
    : QWidget(parent)
    , m_symbol(new QLabel(this))
    , m_message(new QLabel(message, this))
{
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::NoTextInteraction);
    m_symbol->setAccessibleName(QStringLiteral("Warning"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_symbol, 0, Qt::AlignTop);
    layout->addWidget(m_message, 1);
    // Both labels must exist by now, because this sets the symbol's pixmap and the message's
    // colour.
    paintSymbol();
}

QString SettingsWarning::message() const
{
    return m_message->text();
}

void SettingsWarning::changeEvent(QEvent *event)
{
    // The tint is baked into the pixmap, so it has to be made again for the new palette.
    // paintSymbol() sets the palette of the message label, not of this widget, so it does not
    // bring the event back here.
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
    QWidget::changeEvent(event);
}

void SettingsWarning::paintSymbol()
{
    const QColor orange = warningOrange(palette());
    // The symbol is as tall as one line of the message, which keeps it level with the first line.
    const int size = QFontMetrics(m_message->font()).height();
    m_symbol->setPixmap(tintedWarningSymbol(orange, size, devicePixelRatioF()));
    QPalette text = m_message->palette();
    text.setColor(QPalette::WindowText, orange);
    m_message->setPalette(text);
}
