// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/AccessibleGroup.h>

class QLabel;

// A titled section of a settings pane: the title in 13 px medium type and, 12 px below it, the
// content across the full width in a box with a 1 px border of the primary colour at 0.11 and a
// corner radius of 10, without a fill. The content brings its own rows, dividers and padding.
// Assistive technologies read it as a group named by its title.
class SettingsGroup final : public AccessibleGroup {
    Q_OBJECT

public:
    static constexpr int spacing = 12;
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal borderOpacity = 0.11;

    // Takes `content` as its child.
    SettingsGroup(const QString &title, QWidget *content, QWidget *parent = nullptr);

    QLabel &titleLabel() const { return *m_title; }
    QWidget &content() const { return *m_content; }
    // The border's outline, in the group's coordinates: the content's frame.
    QRect box() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    QWidget *m_content;
};
