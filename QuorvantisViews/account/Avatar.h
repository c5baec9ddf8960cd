// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QPainter;

// The account's initials in white on a 26 px indigo disc (indigo at 0.65 at the top-leading edge,
// full indigo at the bottom-trailing one), centred in a 32 × 32 frame. Only paints: it takes no
// clicks and is not in the accessibility tree; the control around it carries the name.
class Avatar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int frame = 32;
    static constexpr int disc = 26;

    explicit Avatar(const QString &name = {}, QWidget *parent = nullptr);

    // "L" for "Local account"; otherwise the first character (grapheme cluster) of each of the first
    // two pieces of `name` split at spaces (U+0020 only), empty pieces dropped, case kept.
    static QString initials(const QString &name);
    // The name an account's avatar stands for: its display name while signed in; none while signed
    // out, when the display name is a prompt ("Sign in", "Hosted account") and its initials would
    // read as a word cut short.
    static QString shownName(bool isSignedIn, const QString &displayName);

    // Draws the initials of `name` on the disc centred in `frame`, in the colours of `widget`'s palette.
    static void paint(QPainter &painter, const QRectF &frame, const QString &name, const QWidget &widget);

    const QString &name() const { return m_name; }
    void setName(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
};
