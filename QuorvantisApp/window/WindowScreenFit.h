// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>

// What the window manager's frame takes around a window before the window first shows and can
// tell: a title bar and thin borders.
inline constexpr QMargins kWindowFrameAllowance(4, 40, 4, 4);

// The size of a window that asks for `wanted` where the screen's free area is `available`: as
// asked where it fits with its frame, else as large as fits.
inline QSize windowSizeWithin(const QSize &wanted, const QSize &available)
{
    return wanted.boundedTo(available.shrunkBy(kWindowFrameAllowance));
}

// Every window and dialog of the application, each time it shows, at a size its screen's free area
// holds with the frame (`windowSizeWithin`): one that would be larger (a file dialog at large text,
// whose own sizes come from the font) is made as large as fits, and its layout shrinks into it, the
// lists in it scrolling. A dialog centres itself on its parent after this, within the screen; the
// window manager places the other windows. Popups, tooltips, windows that size themselves to their
// place (the compact recorder) and windows drawn off the screen (the self-check's) are left alone,
// as is a window whose minimum is larger still.
// Watches the whole application while it lives. Main thread only.
class WindowScreenFit final : public QObject {
    Q_OBJECT

public:
    WindowScreenFit();
    ~WindowScreenFit() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
