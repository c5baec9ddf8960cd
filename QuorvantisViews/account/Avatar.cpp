// SPDX-License-Identifier: GPL-3.0-or-later
#include "Avatar.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>

// Paints a disc with up to two initials taken from a name. The widget stores the name and repaints
// when it changes; the drawing itself is in a static paint(), which needs no Avatar and derives
// the initials anew on each call.
Avatar::Avatar(const QString &name, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
{
    setFixedSize(frame, frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString Avatar::shownName(bool isSignedIn, const QString &displayName)
{
    return isSignedIn ? displayName : QString();
}

// "ada van Dam" gives "av": the third piece ends the loop. An empty name gives no initials, which
// leaves the disc bare.
QString Avatar::initials(const QString &name)
{
    if (name == QLatin1String("Local account"))
        return QStringLiteral("L");
    QString initials;
    int taken = 0;
    for (const QString &piece : name.split(u' ', Qt::SkipEmptyParts)) {
        if (taken++ == 2)
            break;
        // Cutting at a grapheme boundary keeps a letter together with its combining accents, where
        // taking one QChar could split them or halve a surrogate pair.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece);
        const qsizetype end = graphemes.toNextBoundary();
        initials += piece.left(end < 0 ? piece.size() : end);
    }
    return initials;
}

void Avatar::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_name, *this);
}

void Avatar::paint(QPainter &painter, const QRectF &frame, const QString &name, const QWidget &widget)
{
    // The painter may be the caller's, so its font, pen, brush and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF circle(0, 0, disc, disc);
    circle.moveCenter(frame.center());
    const QColor indigo = semanticColor(SemanticColor::indigo, widget);
    QLinearGradient fill(circle.topLeft(), circle.bottomRight());
    fill.setColorAt(0, atOpacity(indigo, 0.65));
    fill.setColorAt(1, indigo);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);

    painter.setFont(productFont(ProductMetrics::metadata, QFont::Medium));
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, initials(name));
    painter.restore();
}
