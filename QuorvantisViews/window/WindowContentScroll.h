// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollArea>

// A window's content at its own minimum size or larger: where the window is smaller than that (a
// small screen, or large text, which makes every screen smaller in the views' pixels), the content
// scrolls inside the window instead of the window reaching off the screen (the control that takes
// the keyboard is scrolled into view by FocusedControlInView). It has no frame and no background of
// its own.
class WindowContentScroll final : public QScrollArea {
    Q_OBJECT

public:
    // Takes `content`.
    explicit WindowContentScroll(QWidget *content, QWidget *parent = nullptr);

    QSize sizeHint() const override;
};
