// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class CompactRecordingView;
class ProductSession;
struct ViewContext;

// The compact recorder's own window: a frameless 540 × 46 panel over other windows and on every
// desktop, shown without taking the focus, which it accepts only while the application is active.
// Shown in place of the window in front, it takes the focus itself, with the keyboard on its
// recording control, so that the capture a key started can be stopped by a key too: until another
// window takes the focus from it. Dragging its background moves it. Its corners show what is
// behind it when a compositing manager runs; without one it is opaque.
class CompactRecordingPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize contentSize { 540, 46 };

    CompactRecordingPanel(ProductSession &session, const ViewContext &context);

    // Shows and raises the panel; with `takeFocus` it becomes the window in front, its primary
    // recording control (else "Expand Quorvantis") focused.
    void present(bool takeFocus);
    // Whether the panel keeps accepting the focus that present(true) gave it.
    bool takesFocus() const { return m_takesFocus; }

    // Places the panel horizontally centred, 29 px below the top of the primary screen's
    // available area; without a screen it stays at the origin.
    void placeOnPrimaryScreen();

    // Whether the panel can take the focus: exactly while the application is active with a window
    // on screen, which a window hidden for the panel is not.
    void followApplicationState(Qt::ApplicationState state);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    CompactRecordingView *m_view;
    bool m_takesFocus = false;
};
