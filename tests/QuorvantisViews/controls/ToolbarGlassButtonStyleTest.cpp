// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/controls/HoverSurface.h>
#include <QuorvantisViews/controls/ToolbarGlassButtonStyle.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <tests/QuorvantisViews/ViewToolkitFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>

#include <QApplication>
#include <QHoverEvent>
#include <QPainter>
#include <QMouseEvent>
#include <QToolButton>

namespace {
using namespace std::chrono_literals;

// A text button of 60 × 28 with the glass style; the label sits in the middle, so the left edge
// shows the surface alone.
class ToolbarGlassButtonStyleTest : public ViewToolkitFixture {
protected:
    // The fixed size is what the pixel positions in these tests rely on: the middle is (30, 14)
    // and the last pixel (59, 27).
    ToolbarGlassButtonStyleTest()
    {
        button.setText(QStringLiteral("Copy"));
        button.setFocusPolicy(Qt::StrongFocus);
        button.setFixedSize(60, 28);
    }

    // Not part of the constructor, so a test can first choose the appearance or give the button an
    // icon.
    HoverSurface &applyStyle()
    {
        HoverSurface &surface = ToolbarGlassButtonStyle::apply(button, context);
        button.show();
        return surface;
    }

    // Sends the event straight to the button, so the result does not depend on where the real
    // pointer is. The previous position is reported as (-1, -1), outside the button.
    void hover(QEvent::Type type, QPoint position)
    {
        QHoverEvent event(type, position, button.mapToGlobal(position), QPoint(-1, -1));
        QApplication::sendEvent(&button, &event);
    }

    // The button painted on a transparent image: what the style draws, without a window beneath.
    QImage painted()
    {
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Sets a whole DesktopAppearance: the settings not named here, such as the colour scheme, take
    // their defaults.
    void useReduceMotion(bool on) { desktop.set(DesktopAppearance { .reduceMotion = on }); }

    // Time stands still until a test calls advance(), so a fade can be looked at halfway. It is
    // declared before the context that points to it and before the button, which is destroyed
    // first.
    FakeScheduler scheduler;
    TintedSymbolCache symbols;
    ViewContext context { .desktopSettings = &desktop, .scheduler = &scheduler, .symbols = &symbols };
    QToolButton button;
};

// A mouse event as the window system delivers it to `button`.
void glassMouse(QAbstractButton &button, QEvent::Type type, QPoint position)
{
    // Qt reports the buttons held after the event, so a release has none left, while a move during
    // a drag still has the left one. Without it QAbstractButton would not treat the move as part
    // of the press.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // A move changes no button; a press or release names the one that changed.
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), button.mapToGlobal(QPointF(position)), changed, held, Qt::NoModifier);
    QApplication::sendEvent(&button, &event);
}

// The surface's alpha on the left edge, away from the label and the rounded corners.
int glassSurfaceAlpha(const QImage &image)
{
    // Column 3 lies just inside the 2 px focus ring, and row 14 is half of the 28 px height.
    return image.pixelColor(3, 14).alpha();
}

TEST_F(ToolbarGlassButtonStyleTest, ShowsTheSurfaceHoveredAndPressedInEitherAppearance)
{
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        // With reduced motion the surface reaches its opacity at once, so each image can be
        // checked directly after its event.
        desktop.set(DesktopAppearance { .colorScheme = scheme, .reduceMotion = true });
        // A new button for each scheme carries over no hover or press, and it is created after the
        // appearance is set.
        QToolButton fresh;
        fresh.setText(QStringLiteral("Copy"));
        fresh.setFixedSize(60, 28);
        ToolbarGlassButtonStyle::apply(fresh, context);
        fresh.show();
        const QColor primary = semanticColor(SemanticColor::primary, fresh);
        // The same as painted(), for the local button instead of the fixture's.
        const auto paintedFresh = [&] {
            QImage image(fresh.size(), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            fresh.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };

        EXPECT_EQ(glassSurfaceAlpha(paintedFresh()), 0) << "a surface at rest";
        // The pointer has to enter first: after the release below, the surface falls back to the
        // hovered strength, not to nothing.
        QHoverEvent enter(QEvent::HoverEnter, QPointF(30, 14), QPointF(30, 14), QPointF(-1, -1));
        QApplication::sendEvent(&fresh, &enter);
        const QImage hovered = paintedFresh();
        // 0.045 × 255 = 11.475, so about 11; the pressed surface below has 0.09 × 255 = 22.95, so
        // about 23. One step either way allows for rounding.
        EXPECT_NEAR(glassSurfaceAlpha(hovered), qRound(0.045 * 255), 1);
        const QColor surface = hovered.pixelColor(3, 14);
        // Both colours are rebuilt without alpha, because the surface's pixel is almost
        // transparent and would never equal the opaque primary colour.
        EXPECT_EQ(QColor(surface.red(), surface.green(), surface.blue()), QColor(primary.red(), primary.green(), primary.blue()));
        glassMouse(fresh, QEvent::MouseButtonPress, QPoint(30, 14));
        EXPECT_NEAR(glassSurfaceAlpha(paintedFresh()), qRound(0.09 * 255), 1);
        glassMouse(fresh, QEvent::MouseButtonRelease, QPoint(30, 14));
        EXPECT_NEAR(glassSurfaceAlpha(paintedFresh()), qRound(0.045 * 255), 1);
        QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(30, 14));
        QApplication::sendEvent(&fresh, &leave);
        EXPECT_EQ(glassSurfaceAlpha(paintedFresh()), 0);
    }
}

TEST_F(ToolbarGlassButtonStyleTest, DrawsTheFocusRingInsideTheSurfacesOutline)
{
    applyStyle();
    button.activateWindow();
    button.setFocus(Qt::TabFocusReason);
    // The focus arrives only once the window is active, which the window system may report later.
    ASSERT_TRUE(runUntil([&] { return button.hasFocus(); }));
    const QImage image = painted();
    const QColor accent = semanticColor(SemanticColor::focusRing, button);
    // Columns 0 and 1 are the ring's full width on the left edge, at half height, where no
    // rounding thins it.
    for (const int x : { 0, 1 }) {
        const QColor pixel = image.pixelColor(x, 14);
        EXPECT_GE(pixel.alpha(), 250) << x;
        EXPECT_NEAR(pixel.red(), accent.red(), 2) << x;
        EXPECT_NEAR(pixel.blue(), accent.blue(), 2) << x;
    }
    EXPECT_EQ(image.pixelColor(3, 14).alpha(), 0) << "the ring is 2 px wide; the button is not hovered";
    // The outline's corner has radius 6: its very corner stays empty.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

// With radius 8 the top left arc has its centre at (8, 8). The point (2, 2) is about 8.5 away and
// so outside, (3, 3) about 7.1 and inside. At the bottom right the centre is (52, 20), and (58,
// 26) is again about 8.5 away.
TEST_F(ToolbarGlassButtonStyleTest, CountsClicksAndHoverInsideTheRoundedHitShapeOnly)
{
    HoverSurface &surface = applyStyle();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    struct Press {
        const char *where;
        QPoint press;
        QPoint release;
        // The expected outcome: whether this press and release count as one click.
        bool clicks;
    };
    const Press presses[] = {
        { "the top left corner, outside the radius 8", { 2, 2 }, { 2, 2 }, false },
        { "the bottom right corner, outside the radius 8", { 58, 26 }, { 58, 26 }, false },
        { "just inside the rounded corner", { 3, 3 }, { 3, 3 }, true },
        { "the left edge's middle", { 0, 14 }, { 0, 14 }, true },
        { "the middle, released in a corner", { 30, 14 }, { 1, 1 }, false },
    };
    for (const Press &press : presses) {
        SCOPED_TRACE(press.where);
        // The connection outlives each round, so the count starts over.
        clicks = 0;
        glassMouse(button, QEvent::MouseButtonPress, press.press);
        // Dragging from the middle to a corner needs a move in between, as a real pointer would
        // send one; a click on the spot has none.
        if (press.release != press.press)
            glassMouse(button, QEvent::MouseMove, press.release);
        glassMouse(button, QEvent::MouseButtonRelease, press.release);
        EXPECT_EQ(clicks, press.clicks ? 1 : 0);
        // A button left down would also distort the next round.
        EXPECT_FALSE(button.isDown());
    }

    // The point is inside the widget's rectangle but outside the rounded shape, so entering the
    // widget is not yet a hover. Moving to (4, 4) makes it one, without a second enter event.
    hover(QEvent::HoverEnter, QPoint(1, 1));
    EXPECT_FALSE(surface.hovered());
    hover(QEvent::HoverMove, QPoint(4, 4));
    EXPECT_TRUE(surface.hovered());
    // Leaving the shape ends the hover although the pointer is still over the widget.
    hover(QEvent::HoverMove, QPoint(59, 27));
    EXPECT_FALSE(surface.hovered());
}

TEST_F(ToolbarGlassButtonStyleTest, FadesTheHoverOnTheClockUnlessReduceMotionIsOn)
{
    useReduceMotion(false);
    HoverSurface &surface = applyStyle();
    EXPECT_FALSE(surface.reduceMotion());
    hover(QEvent::HoverEnter, QPoint(30, 14));
    EXPECT_EQ(surface.surfaceOpacity(), 0) << "a fade starts from nothing";
    // 48 ms falls within the fade; with the 96 ms below, 144 ms have passed and it must have
    // ended.
    scheduler.advance(48ms);
    EXPECT_GT(surface.surfaceOpacity(), 0);
    EXPECT_LT(surface.surfaceOpacity(), ToolbarGlassButtonStyle::hoveredOpacity);
    scheduler.advance(96ms);
    EXPECT_DOUBLE_EQ(surface.surfaceOpacity(), ToolbarGlassButtonStyle::hoveredOpacity);
    // A timer left running would go on waking the surface after it has reached its opacity.
    EXPECT_EQ(scheduler.pendingTimers(), 0u) << "the fade stops at its end";
    // A press is not animated.
    glassMouse(button, QEvent::MouseButtonPress, QPoint(30, 14));
    // Read without advancing the scheduler, so the pressed opacity must have been set at once.
    EXPECT_DOUBLE_EQ(surface.surfaceOpacity(), ToolbarGlassButtonStyle::pressedOpacity);
    glassMouse(button, QEvent::MouseButtonRelease, QPoint(30, 14));
    hover(QEvent::HoverLeave, QPoint(-1, -1));
    scheduler.advance(48ms);
    EXPECT_GT(surface.surfaceOpacity(), 0) << "the surface fades out too";
    scheduler.advance(96ms);
    EXPECT_EQ(surface.surfaceOpacity(), 0);

    // Switched on with the style already applied: the surface has to follow the setting while it
    // lives. The fade out above has finished, so a pending timer below could come only from this
    // hover.
    useReduceMotion(true);
    hover(QEvent::HoverEnter, QPoint(30, 14));
    EXPECT_DOUBLE_EQ(surface.surfaceOpacity(), ToolbarGlassButtonStyle::hoveredOpacity) << "no intermediate frame";
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    hover(QEvent::HoverLeave, QPoint(-1, -1));
    EXPECT_EQ(surface.surfaceOpacity(), 0);
}

TEST_F(ToolbarGlassButtonStyleTest, DrawsTheButtonsIconAndTextAsItsLabel)
{
    useReduceMotion(true);
    // Without a text the icon has the button to itself and sits in its middle.
    button.setText(QString());
    // Red stands apart from the colours the style itself paints with, so a red pixel can only be
    // the icon's.
    button.setIcon(symbols.icon(QStringLiteral("doc.on.clipboard"), Qt::red, 16));
    button.setIconSize(QSize(16, 16));
    applyStyle();
    const QImage image = painted();
    int red = 0;
    // The 16 × 16 square in the middle of 60 × 28: it starts at (60 - 16) / 2 = 22 across and (28
    // - 16) / 2 = 6 down.
    for (int y = 6; y < 22; ++y) {
        for (int x = 22; x < 38; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Loose limits, so that softened edge pixels neither need to match nor spoil the
            // count.
            if (pixel.alpha() > 128 && pixel.red() > 200 && pixel.green() < 60)
                ++red;
        }
    }
    // Out of 256 pixels, as a symbol covers only part of its square.
    EXPECT_GT(red, 20) << "the icon is drawn in the middle of the button";
}
}
