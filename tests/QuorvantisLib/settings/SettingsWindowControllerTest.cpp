// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/settings/SettingsWindowController.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeDesktopSettings.h>

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace SettingsWindowControllerTest {

// Takes one settings window through show, close and show again. The factory counts its calls and
// keeps a QPointer to the label, which turns null if the label is deleted, so the test can tell a
// hidden window from a destroyed one. The first show() calls the factory; later ones return the
// same window at its old position.
TEST(SettingsWindowController, MakesOneWindowAndBringsItBackWhereItWas)
{
    FakeDesktopSettings desktop;
    int made = 0;
    QPointer<QLabel> content;
    SettingsWindowController controller(
        [&]() -> QWidget * {
            ++made;
            content = new QLabel(u"content"_s);
            return content;
        },
        desktop);
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_EQ(made, 0) << "nothing is made before the first show";

    QWidget *window = controller.show();
    ASSERT_TRUE(window);
    EXPECT_EQ(controller.show(), window);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Tavro Quorvantis Settings"_s);
    EXPECT_EQ(window->size(), QSize(520, 500));
    // Equal minimum and maximum sizes leave the user nothing to resize, so the window stays at 520
    // by 500.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(content->window(), window);

    const QPoint position = window->pos();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(content) << "closing hides the window";
    EXPECT_EQ(controller.show(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), position);
    EXPECT_EQ(made, 1);
}

} // namespace SettingsWindowControllerTest
