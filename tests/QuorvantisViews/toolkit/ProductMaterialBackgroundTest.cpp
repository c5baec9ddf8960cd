// SPDX-License-Identifier: GPL-3.0-or-later
#include "../ViewToolkitFixture.h"

#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QAccessible>
#include <QImage>
#include <QMouseEvent>
#include <QApplication>
#include <QWindow>
#include <QWidget>

namespace {
using Material = ProductMaterialBackground::Material;

// A widget that counts the presses it gets, with a material painted beneath it.
class Surface : public QWidget {
public:
    int presses = 0;

protected:
    // QWidget's own handler would ignore the press and let it travel on to the parent; it is not
    // called, so the press ends here.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// The colour the grabbed surface shows in its middle.
QColor shownColor(Material material, ColorScheme scheme, const ViewContext &context)
{
    Surface surface;
    surface.setPalette(productPalette(scheme));
    surface.resize(40, 30);
    // Made anew on each call, so the background meets the settings as they stand at that moment
    // rather than a later change to them.
    new ProductMaterialBackground(material, context, surface);
    const QImage image = surface.grab().toImage();
    // The pixel read below is the middle only at this ratio: at 2 the image would be 80 by 60 and
    // (20, 15) a quarter of the way in.
    EXPECT_EQ(image.devicePixelRatio(), 1.0);
    return image.pixelColor(20, 15);
}

// Paints white at the given opacity over an opaque colour. A channel of 200 at 0.65 gives 200 ×
// 0.35 + 255 × 0.65 = 235.75, rounded to 236.
QColor blendedWithWhite(const QColor &color, qreal opacity)
{
    const auto channel = [opacity](int value) { return qRound(value * (1 - opacity) + 255 * opacity); };
    return QColor(channel(color.red()), channel(color.green()), channel(color.blue()));
}

// Colours within one step of rounding.
bool nearlyEqual(const QColor &a, const QColor &b)
{
    // Each channel may be off by one because painting and the sum above can round differently.
    // Alpha must match exactly.
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1
        && std::abs(a.blue() - b.blue()) <= 1 && a.alpha() == b.alpha();
}

struct MaterialCase {
    const char *name;
    Material material;
    ColorScheme scheme;
};

const MaterialCase kMaterials[] = {
    { "contentLight", Material::contentBackground, ColorScheme::light },
    { "contentDark", Material::contentBackground, ColorScheme::dark },
    { "sidebarLight", Material::sidebar, ColorScheme::light },
    { "sidebarDark", Material::sidebar, ColorScheme::dark },
    { "popoverLight", Material::popover, ColorScheme::light },
    { "popoverDark", Material::popover, ColorScheme::dark },
    { "regularLight", Material::regular, ColorScheme::light },
    { "regularDark", Material::regular, ColorScheme::dark },
};

class MaterialSurface : public ViewToolkitFixture, public testing::WithParamInterface<MaterialCase> {
protected:
    // Points at the fixture's settings instead of copying them, so a context sees what the test
    // last set.
    ViewContext context() { return ViewContext { .desktopSettings = &desktop }; }
};

TEST_P(MaterialSurface, ReduceTransparencyOrThePreviewGiveTheWindowBackground)
{
    const QColor window = semanticColor(SemanticColor::windowBackground, GetParam().scheme);
    desktop.set({ .reduceTransparency = true });
    EXPECT_EQ(shownColor(GetParam().material, GetParam().scheme, context()), window) << "desktop setting";
    // Back to the defaults first, so that the preview alone has to account for the window
    // background in the next check.
    desktop.set({});
    EXPECT_EQ(shownColor(GetParam().material, GetParam().scheme, context().productMaterialPreview(true)), window)
        << "preview";
}

TEST_P(MaterialSurface, OnlyTheLightSidebarIsBlendedWithWhite)
{
    const auto [name, material, scheme] = GetParam();
    const QColor own = ProductMaterialBackground::color(material, scheme);
    // If both colours were equal, the comparison below would pass even with the material replaced
    // by the window background.
    ASSERT_NE(own, semanticColor(SemanticColor::windowBackground, scheme)) << "a material must differ to be told apart";
    // True for one of the eight rows, sidebarLight; the others must show the material's own colour
    // with nothing over it.
    const bool overlaid = material == Material::sidebar && scheme == ColorScheme::light;
    const QColor shown = shownColor(material, scheme, context());
    EXPECT_TRUE(nearlyEqual(shown, overlaid ? blendedWithWhite(own, 0.65) : own)) << qPrintable(shown.name());
}

INSTANTIATE_TEST_SUITE_P(Views, MaterialSurface, testing::ValuesIn(kMaterials),
    [](const auto &info) { return std::string(info.param.name); });

using MaterialBackground = ViewToolkitFixture;

TEST_F(MaterialBackground, LetsClicksThroughAndAddsNothingToTheTree)
{
    QWidget window;
    window.resize(40, 30);
    auto *surface = new Surface;
    surface->setParent(&window);
    surface->setGeometry(0, 0, 40, 30);
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(surface);
    ASSERT_TRUE(tree);
    // Taken before the background exists, so the last check can tell whether it added a child to
    // the accessibility tree.
    const int childrenBefore = tree->childCount();
    new ProductMaterialBackground(Material::sidebar, ViewContext { .desktopSettings = &desktop }, *surface);
    window.show();

    // Delivered to the window, as the window system does, so that Qt picks the widget under it.
    const QPointF point(20, 15);
    for (const auto type : { QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        // The buttons argument is the state after the event, so it names the left button on the
        // press and none on the release.
        QMouseEvent event(type, point, point, window.mapToGlobal(point), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        // The window handle exists only once the widget has a native window, which show() above
        // sees to.
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    }
    EXPECT_EQ(surface->presses, 1);
    EXPECT_EQ(window.childAt(20, 15), surface);
    // childAt passes over widgets that are transparent to the mouse, so null here means that the
    // background does not stand between the pointer and the surface.
    EXPECT_EQ(surface->childAt(20, 15), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(surface)->childCount(), childrenBefore);
}
}
