// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <tests/QuorvantisViews/ViewToolkitFixture.h>
#include <tests/support/EventLoop.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace {
class ProductFocusRingTest : public ViewToolkitFixture {
protected:
    void SetUp() override
    {
        control.setFocusPolicy(Qt::StrongFocus);
        control.resize(40, 20);
        control.show();
        control.activateWindow();
    }

    // The ring of `control` for the bounds (10, 10, 40 × 20) on a transparent 60 × 40 image.
    QImage focusRingImage(const FocusRingShape &shape, qreal outset)
    {
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        productFocusRing(painter, control, QRectF(10, 10, 40, 20), shape, outset);
        painter.end();
        return image;
    }

    bool isFocusRingPixel(const QImage &image, int x, int y) const
    {
        const QColor accent = semanticColor(SemanticColor::focusRing, control);
        const QColor pixel = image.pixelColor(x, y);
        return pixel.alpha() >= 250 && qAbs(pixel.red() - accent.red()) <= 2 && qAbs(pixel.green() - accent.green()) <= 2
            && qAbs(pixel.blue() - accent.blue()) <= 2;
    }

    QWidget control;
};

TEST_F(ProductFocusRingTest, LiesTheOutsetOutsideTheBoundsTwoPixelsWide)
{
    control.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runUntil([&] { return control.hasFocus(); }));
    struct RingEdge {
        const char *edge;
        QPoint outside;
        QPoint outerPixel;
        QPoint innerPixel;
        QPoint inside;
    };
    // With an outset of 3 the ring spans x 7 to 53 and y 7 to 33.
    const RingEdge edges[] = {
        { "left", { 6, 20 }, { 7, 20 }, { 8, 20 }, { 9, 20 } },
        { "right", { 53, 20 }, { 52, 20 }, { 51, 20 }, { 50, 20 } },
        { "top", { 30, 6 }, { 30, 7 }, { 30, 8 }, { 30, 9 } },
        { "bottom", { 30, 33 }, { 30, 32 }, { 30, 31 }, { 30, 30 } },
    };
    const QImage image = focusRingImage(FocusRingShape::roundedRectangle(5), 3);
    for (const RingEdge &edge : edges) {
        SCOPED_TRACE(edge.edge);
        EXPECT_EQ(image.pixelColor(edge.outside).alpha(), 0);
        EXPECT_TRUE(isFocusRingPixel(image, edge.outerPixel.x(), edge.outerPixel.y()));
        EXPECT_TRUE(isFocusRingPixel(image, edge.innerPixel.x(), edge.innerPixel.y()));
        EXPECT_EQ(image.pixelColor(edge.inside).alpha(), 0);
    }
    // Without an outset the ring lies inside the bounds; the rounded corner leaves its tip empty.
    const QImage inside = focusRingImage(FocusRingShape::roundedRectangle(5), 0);
    EXPECT_TRUE(isFocusRingPixel(inside, 10, 20));
    EXPECT_EQ(inside.pixelColor(9, 20).alpha(), 0);
    EXPECT_EQ(inside.pixelColor(10, 10).alpha(), 0);
}

TEST_F(ProductFocusRingTest, ACircleIsCentredInItsBounds)
{
    control.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runUntil([&] { return control.hasFocus(); }));
    // A 20 px circle in the middle of the 40 px wide bounds, x 20 to 40: its ring is at its
    // sides (the curve leaves their pixels a little short of opaque), not at the bounds' edges.
    const QImage image = focusRingImage(FocusRingShape::circle(), 0);
    for (const QPoint side : { QPoint(21, 19), QPoint(38, 19), QPoint(29, 11) })
        EXPECT_GT(image.pixelColor(side).alpha(), 200) << side.x() << ", " << side.y();
    for (const QPoint empty : { QPoint(10, 19), QPoint(18, 19), QPoint(30, 19), QPoint(41, 19), QPoint(49, 19) })
        EXPECT_EQ(image.pixelColor(empty).alpha(), 0) << empty.x() << ", " << empty.y();
}

TEST_F(ProductFocusRingTest, DrawsNothingWithoutFocus)
{
    control.clearFocus();
    ASSERT_FALSE(control.hasFocus());
    QImage empty(60, 40, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    EXPECT_EQ(focusRingImage(FocusRingShape::roundedRectangle(5), 3), empty);
}
}
