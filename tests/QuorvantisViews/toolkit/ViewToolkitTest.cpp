// SPDX-License-Identifier: GPL-3.0-or-later
#include "../ViewToolkitFixture.h"

#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ProductStyle.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QWidget>

namespace {
using ViewToolkit = ViewToolkitFixture;

// The colour scheme of the window once Qt has handed it the application palette (a posted event).
ColorScheme shownScheme(const QWidget &window)
{
    // Skipping this step would read the palette that the window had before the last change.
    QCoreApplication::processEvents();
    return colorSchemeOf(window.palette());
}

// The sizes are written out as numbers, so changing a metric fails here until the new value is
// entered on purpose.
TEST(ProductMetrics, HoldsTheWindowsStandardSizes)
{
    EXPECT_EQ(ProductMetrics::body, 13);
    EXPECT_EQ(ProductMetrics::metadata, 11);
    EXPECT_EQ(ProductMetrics::heading, 19);
    EXPECT_EQ(ProductMetrics::timer, 24);
    EXPECT_EQ(ProductMetrics::microphone, 88);
    EXPECT_EQ(ProductMetrics::sidebar, 220);
}

TEST_F(ViewToolkit, StartsFusionWithAdwaitaBehindTheThemeAndThirteenPixelText)
{
    // The cast gives null when the application runs on another style, and the assertion then stops
    // the test before the pointer is used.
    const auto *style = dynamic_cast<ProductStyle *>(QApplication::style());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->baseStyle()->name(), QStringLiteral("fusion"));
    EXPECT_EQ(QIcon::fallbackThemeName(), QStringLiteral("Adwaita"));
    EXPECT_EQ(QApplication::font().pixelSize(), ProductMetrics::body);
    // A widget made without a parent takes the application's font, which shows that the size
    // reaches new windows and not only the application object.
    EXPECT_EQ(QWidget().font().pixelSize(), ProductMetrics::body);
}

TEST_F(ViewToolkit, AdwaitaIsTheIconThemeOnlyWhereTheDesktopNamesNone)
{
    // The icon theme name is global to the process, so it is kept here and put back at the end for
    // the tests that run afterwards.
    const QString themeName = QIcon::themeName();
    const struct {
        const char *desktopTheme;
        const char *iconTheme;
        ViewToolkitOptions options;
    } cases[] = {
        // hicolor is what Qt reports for a desktop that names no theme.
        { "hicolor", "Adwaita", {} },
        { "Papirus", "Papirus", {} },
        { "hicolor", "hicolor", { .themeSymbols = false } },
    };
    // The theme is set before startViewToolkit because that call decides from the name it finds:
    // hicolor becomes Adwaita, Papirus stays, and with themeSymbols off even hicolor stays.
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.desktopTheme);
        QIcon::setThemeName(QString::fromLatin1(entry.desktopTheme));
        const std::unique_ptr<ApplicationPalette> palette = startViewToolkit(desktop, entry.options);
        EXPECT_EQ(QIcon::themeName(), QString::fromLatin1(entry.iconTheme));
    }
    QIcon::setThemeName(themeName);
    // The last row started the toolkit with other options, so it is started again with the default
    // ones, and the result replaces the fixture's palette object. The theme name has to be
    // restored first, because this call reads it.
    applicationPalette = startViewToolkit(desktop);
}

TEST_F(ViewToolkit, ApplicationPaletteFollowsTheDesktopScheme)
{
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::light);
    QWidget window;
    window.show();

    desktop.set({ .colorScheme = ColorScheme::dark });
    // The application palette is compared without processing events, so it must already have
    // changed when set() returns. The window gets its palette one step later, through shownScheme.
    EXPECT_EQ(QApplication::palette(), productPalette(ColorScheme::dark));
    EXPECT_EQ(shownScheme(window), ColorScheme::dark);

    // Settings that name nothing lead back to the light scheme.
    desktop.set({});
    EXPECT_EQ(shownScheme(window), ColorScheme::light);
}

TEST_F(ViewToolkit, AWindowWithAnExplicitAppearanceKeepsItUntilItIsCleared)
{
    QWidget window;
    window.show();
    setExplicitAppearance(window, ColorScheme::dark);
    EXPECT_EQ(window.property("quorvantis.explicitAppearance").toString(), QStringLiteral("dark"));

    // The desktop passes through both schemes and ends on light, the opposite of the window's own
    // choice. A dark window afterwards can therefore not be the desktop's doing.
    desktop.set({ .colorScheme = ColorScheme::light });
    desktop.set({ .colorScheme = ColorScheme::dark });
    desktop.set({ .colorScheme = ColorScheme::light });
    EXPECT_EQ(shownScheme(window), ColorScheme::dark);
    EXPECT_EQ(explicitAppearance(window), ColorScheme::dark);

    setExplicitAppearance(window, std::nullopt);
    // The property has to be removed, not just emptied: an empty string would still be a valid
    // QVariant.
    EXPECT_FALSE(window.property("quorvantis.explicitAppearance").isValid());
    EXPECT_EQ(explicitAppearance(window), std::nullopt);
    // Both schemes are tried, because one alone could match a palette that was left over from
    // before the choice was cleared.
    desktop.set({ .colorScheme = ColorScheme::dark });
    EXPECT_EQ(shownScheme(window), ColorScheme::dark);
    desktop.set({ .colorScheme = ColorScheme::light });
    EXPECT_EQ(shownScheme(window), ColorScheme::light);
}

TEST_F(ViewToolkit, TheChosenAppearanceReachesTheGivenWindowsOnly)
{
    const QPalette application = QApplication::palette();
    // An empty list and a list of null pointers must both be accepted, and neither may touch the
    // application's palette.
    apply(AppAppearance::dark, {});
    apply(AppAppearance::dark, { nullptr, nullptr });
    EXPECT_EQ(QApplication::palette(), application);

    QWidget main;
    QWidget compact;
    QWidget other;
    // At 40 by 30 the pixel at 20, 15, which is read further down, lies in the middle of the
    // window.
    main.resize(40, 30);
    for (QWidget *window : { &main, &compact, &other })
        window->show();
    // The null pointer sits between two windows, so the call has to skip it and go on: stopping
    // there would leave the compact window unchanged.
    apply(AppAppearance::dark, { &main, nullptr, &compact });
    EXPECT_EQ(QApplication::palette(), application) << "the application keeps the desktop's palette";
    for (QWidget *window : { &main, &compact })
        EXPECT_EQ(window->property("quorvantis.explicitAppearance").toString(), QStringLiteral("dark"));
    // This window was left out of the list, so it carries no mark and keeps following the light
    // desktop.
    EXPECT_FALSE(other.property("quorvantis.explicitAppearance").isValid());
    EXPECT_EQ(shownScheme(other), ColorScheme::light);
    // What the window paints, not only what it holds.
    main.setAutoFillBackground(true);
    EXPECT_EQ(main.grab().toImage().pixelColor(20, 15), productPalette(ColorScheme::dark).color(QPalette::Window));

    apply(AppAppearance::light, { &main });
    desktop.set({ .colorScheme = ColorScheme::dark });
    EXPECT_EQ(shownScheme(main), ColorScheme::light) << "light stays light on a dark desktop";

    // System is applied while the desktop is still dark from the step above. The main window had
    // been set to light, so turning dark proves that it was released.
    apply(AppAppearance::system, { &main, &compact });
    EXPECT_FALSE(main.property("quorvantis.explicitAppearance").isValid());
    EXPECT_FALSE(compact.property("quorvantis.explicitAppearance").isValid());
    EXPECT_EQ(shownScheme(main), ColorScheme::dark) << "system follows the desktop again";
    desktop.set({ .colorScheme = ColorScheme::light });
    EXPECT_EQ(shownScheme(compact), ColorScheme::light);
    // The background is read again to see that the painting followed the change back, not only the
    // stored palette.
    EXPECT_EQ(main.grab().toImage().pixelColor(20, 15), productPalette(ColorScheme::light).color(QPalette::Window));
}

class ProductPaletteScheme : public testing::TestWithParam<ColorScheme> {};

TEST_P(ProductPaletteScheme, SetsEveryRoleInEveryGroupAndNamesItsScheme)
{
    const QPalette palette = productPalette(GetParam());
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            // NoRole is a value inside the range of the loop but stands for no colour, so it has
            // nothing to be set.
            if (role == QPalette::NoRole)
                continue;
            // isBrushSet tells whether the palette sets the role itself. Reading the colour would
            // not show a gap, since an unset role still returns some default.
            EXPECT_TRUE(palette.isBrushSet(group, QPalette::ColorRole(role))) << "group " << group << " role " << role;
        }
    }
    EXPECT_EQ(colorSchemeOf(palette), GetParam());
    EXPECT_EQ(palette.color(QPalette::Window), semanticColor(SemanticColor::windowBackground, GetParam()));
    // The two groups must differ, so filling all groups with the same brushes would fail here even
    // though every role is set.
    EXPECT_NE(palette.color(QPalette::Active, QPalette::Highlight), palette.color(QPalette::Inactive, QPalette::Highlight))
        << "a window that is not in front shows its selection in grey";
}

// The function turns the parameter into the last part of the test's name. GoogleTest accepts only
// letters, digits and underscores there, and the names have to be unique.
INSTANTIATE_TEST_SUITE_P(Views, ProductPaletteScheme, testing::Values(ColorScheme::light, ColorScheme::dark),
    [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });

TEST(ColorAtOpacity, MultipliesTheColoursOwnAlpha)
{
    // An opaque colour has alpha 255, and half of that, 127.5, is rounded to 128. A colour that
    // starts at 128 ends at 64, so the opacity scales the alpha and does not replace it.
    EXPECT_EQ(atOpacity(QColor(10, 20, 30), 0.5).alpha(), 128);
    EXPECT_EQ(atOpacity(QColor(10, 20, 30, 128), 0.5).alpha(), 64);
    EXPECT_EQ(atOpacity(QColor(10, 20, 30), 0.5).rgb(), QColor(10, 20, 30).rgb());
    // An opacity above 1 is held at the limit: 255 times 2 would be 510, but the result stays at
    // 255.
    EXPECT_EQ(atOpacity(QColor(10, 20, 30), 2).alpha(), 255);
}
}
