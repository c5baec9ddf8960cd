// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

#include <optional>

// The sidebar's profile button: the account's avatar, 9 px before its name and, while signed out,
// its detail under the name (11 px, secondary colour); padded 10 px on the leading side and 8 px
// vertically, the whole rectangle taking clicks. Its focus ring (radius 7) lies 4 px inside its
// bounds. Its accessible name is "Profile and settings" followed by the texts it shows, so that
// a voice command of what is on screen finds it too.
class ProfileButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int leadingPadding = 10;
    static constexpr int verticalPadding = 8;
    static constexpr int spacing = 9;
    static constexpr qreal ringRadius = 7;
    static constexpr qreal ringOutset = -4;

    explicit ProfileButton(QWidget *parent = nullptr);

    // "Profile and settings, " and the name, then ", " and the detail when there is one.
    static QString accessibleNameOf(const QString &name, const std::optional<QString> &detail);

    // The name, the detail shown under it (none: the name alone) and the name whose initials the
    // avatar shows (Avatar::shownName).
    void setAccount(const QString &name, const std::optional<QString> &detail, const QString &avatarName);
    const QString &name() const { return m_name; }
    const std::optional<QString> &detail() const { return m_detail; }
    // Whose initials the avatar shows; empty for an empty disc.
    const QString &avatarName() const { return m_avatarName; }
    // Where the focus ring is drawn: the bounds moved in by the ring's negative outset.
    QRectF focusRingBounds() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textHeight() const;

    QString m_name;
    std::optional<QString> m_detail;
    QString m_avatarName;
};
