// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class ProductSession;
struct ViewContext;

// The compact recorder's own window: a frameless 540 × 46 panel over other windows and on every
// desktop, shown without taking the focus, which it accepts only while the application is active.
// Dragging its background moves it. Its corners show what is behind it when a compositing manager
// runs; without one it is opaque.
class CompactRecordingPanel final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize contentSize { 540, 46 };

    CompactRecordingPanel(ProductSession &session, const ViewContext &context);

    // Places the panel horizontally centred, 29 px below the top of the primary screen's
    // available area; without a screen it stays at the origin.
    void placeOnPrimaryScreen();

    // Whether the panel can take the focus: exactly while the application is active with a window
    // on screen, which a window hidden for the panel is not.
    void followApplicationState(Qt::ApplicationState state);

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
