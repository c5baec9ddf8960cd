// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileButton.h"

#include <QuorvantisViews/account/Avatar.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {
constexpr int profileButtonLineSpacing = 2;

QFont nameFont()
{
    return productFont(ProductMetrics::body);
}

QFont profileButtonDetailFont()
{
    return productFont(ProductMetrics::metadata);
}
}

ProfileButton::ProfileButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Gives the button a spoken name before setAccount() has supplied an account.
    setAccessibleName(accessibleNameOf({}, std::nullopt));
}

// Empty parts are left out, so no stray commas remain: "A" with detail "B" gives "Profile and
// settings, A, B", and an empty name with no detail gives "Profile and settings".
QString ProfileButton::accessibleNameOf(const QString &name, const std::optional<QString> &detail)
{
    QStringList parts { QStringLiteral("Profile and settings") };
    if (!name.isEmpty())
        parts.append(name);
    if (detail && !detail->isEmpty())
        parts.append(*detail);
    return parts.join(QStringLiteral(", "));
}

void ProfileButton::setAccount(const QString &name, const std::optional<QString> &detail, const QString &avatarName)
{
    // The sidebar calls this at each of its refreshes, so unchanged values return before any new
    // layout or repaint.
    if (name == m_name && detail == m_detail && avatarName == m_avatarName)
        return;
    m_name = name;
    m_detail = detail;
    m_avatarName = avatarName;
    setAccessibleName(accessibleNameOf(name, detail));
    // The name's width and the presence of a detail line enter into sizeHint(), so the layout has
    // to ask again; update() alone would only repaint at the old size.
    updateGeometry();
    update();
}

// A detail counts as a second line whenever it is set, even if empty, matching paintEvent(). With
// line heights of 16 and 13 the result is 16 + 2 + 13 = 31.
int ProfileButton::textHeight() const
{
    const int name = QFontMetrics(nameFont()).height();
    return m_detail ? name + profileButtonLineSpacing + QFontMetrics(profileButtonDetailFont()).height() : name;
}

// Only the name sets the width; a longer detail is elided. The height fits the taller of avatar
// and text.
QSize ProfileButton::sizeHint() const
{
    const int width = QFontMetrics(nameFont()).horizontalAdvance(m_name);
    return QSize(leadingPadding + Avatar::frame + spacing + width,
                 2 * verticalPadding + std::max(Avatar::frame, textHeight()));
}

// The text may shrink to nothing, since paintEvent() elides it, but the avatar stays whole and the
// height is not reduced.
QSize ProfileButton::minimumSizeHint() const
{
    return QSize(leadingPadding + Avatar::frame, sizeHint().height());
}

// The ring lies around the button, not in it: an outset of 2 would turn a 100 × 40 button into
// bounds of 104 × 44 starting at -2, -2.
QRectF ProfileButton::focusRingBounds() const
{
    return QRectF(rect()).adjusted(-ringOutset, -ringOutset, ringOutset, ringOutset);
}

void ProfileButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect content = rect().adjusted(leadingPadding, verticalPadding, 0, -verticalPadding);
    Avatar::paint(painter, QRectF(content.left(), content.top() + (content.height() - Avatar::frame) / 2, Avatar::frame,
                                  Avatar::frame),
                  m_avatarName, *this);

    const int textLeft = content.left() + Avatar::frame + spacing;
    // QRect::right() is one less than left plus width, hence the + 1. With content from 10 and 200
    // wide, right() is 209, and text starting at 50 gets 160. The lower bound of 0 covers a button
    // too narrow for text.
    const int textWidth = std::max(0, content.right() + 1 - textLeft);
    const QFontMetrics nameMetrics(nameFont());
    // Name and detail are centred as one block: 31 px of text in 40 px of content starts 4 px
    // down, as the division drops the half.
    int top = content.top() + (content.height() - textHeight()) / 2;
    painter.setFont(nameFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_name, Qt::ElideRight, textWidth));
    if (m_detail) {
        // Moves to the second line by the same spacing textHeight() counted, which keeps the block
        // centred.
        top += nameMetrics.height() + profileButtonLineSpacing;
        const QFontMetrics detailMetrics(profileButtonDetailFont());
        painter.setFont(profileButtonDetailFont());
        painter.setPen(semanticColor(SemanticColor::secondary, *this));
        painter.drawText(QRect(textLeft, top, textWidth, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         detailMetrics.elidedText(*m_detail, Qt::ElideRight, textWidth));
    }

    painter.setRenderHint(QPainter::Antialiasing);
    // Painted last, so the ring lies over the avatar and text.
    productFocusRing(painter, *this, focusRingBounds(), FocusRingShape::roundedRectangle(ringRadius), 0);
}
