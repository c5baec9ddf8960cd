// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/window/ProductRootView.h>
#include <QuorvantisViews/window/ProfileCard.h>
#include <QuorvantisViews/window/ProfileOverlay.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/SessionScenario.h>

#include <QApplication>
#include <QTest>

namespace ProductRootViewKeyboardTest {

class ProductRootViewKeyboardTest : public DeterministicViewFixture {
protected:
    void SetUp() override
    {
        root = std::make_unique<ProductRootView>(scenario.session(), scenario.viewContext(desktop));
        root->resize(1000, 640);
        root->show();
        root->activateWindow();
        ASSERT_TRUE(runUntil([&] { return root->isActiveWindow(); }));
        settle();
    }

    void settle()
    {
        for (int turn = 0; turn < 3; ++turn) {
            scenario.scheduler().runPending();
            QApplication::processEvents();
        }
    }

    QWidget &focus() const { return QApplication::focusWidget() ? *QApplication::focusWidget() : *root; }

    // A key as a person presses it, shortcuts first, then the views catch up.
    void press(Qt::Key key)
    {
        QTest::keyClick(&focus(), key);
        settle();
    }

    // Tab until the control named `name` has the focus; false when the walk comes round without it.
    testing::AssertionResult tabTo(const QString &name)
    {
        for (int presses = 0; presses < 80; ++presses) {
            if (accessibleName(focus()) == name)
                return testing::AssertionSuccess();
            press(Qt::Key_Tab);
        }
        return testing::AssertionFailure() << "Tab never reaches \"" << name.toStdString() << "\"";
    }

    // The first control Tab reaches in the page's column, its notice area included.
    QWidget *firstControlOfPage() const
    {
        QWidget *column = root->page().parentWidget();
        for (QWidget *next = column->nextInFocusChain(); next != column; next = next->nextInFocusChain()) {
            if (column->isAncestorOf(next) && next->isVisibleTo(root.get()) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus))
                return next;
            if (!column->isAncestorOf(next) && next != root.get() && !root->isAncestorOf(next))
                break;
        }
        return nullptr;
    }

    SessionScenario scenario { QStringLiteral("library") };
    std::unique_ptr<ProductRootView> root;
};

// A row pressed by Space or Return shows its page with the keyboard on the page's first control,
// named, so that a screen reader reads where it is: the Library's on its first recording.
TEST_F(ProductRootViewKeyboardTest, EveryPageIsReachedFromTheSidebarWithTheKeyboardOnItsFirstControl)
{
    struct Step {
        const char *row;
        Qt::Key key;
        ProductPage page;
    };
    const RecordingItem &newest = scenario.session().recordings().first();
    const Step steps[] = {
        { "Library", Qt::Key_Space, ProductPage::library },
        { "Paste history", Qt::Key_Return, ProductPage::history },
        { "Open Ideas for the offsite", Qt::Key_Enter, ProductPage::transcriptOf(newest.id) },
        { "New recording", Qt::Key_Return, ProductPage::recorder },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.row);
        ASSERT_TRUE(tabTo(QString::fromLatin1(step.row)));
        press(step.key);
        ASSERT_EQ(scenario.session().page(), step.page);
        QWidget *first = firstControlOfPage();
        ASSERT_NE(first, nullptr);
        if (step.page == ProductPage(ProductPage::library))
            EXPECT_TRUE(accessibleName(focus()).startsWith(QStringLiteral("Open %1, ").arg(newest.title))) << accessibleName(focus()).toStdString();
        else
            EXPECT_EQ(&focus(), first) << "the focus went to \"" << accessibleName(focus()).toStdString() << "\" ("
                                       << focus().metaObject()->className() << ")";
        EXPECT_FALSE(accessibleName(focus()).isEmpty());
        EXPECT_EQ(auditAccessibility(*root), QStringList());
    }
}

// A page shown while the window is hidden (a recording saved behind the compact bar) takes the
// window's focus, so that the window comes back with the keyboard on the new page rather than on
// its first control.
TEST_F(ProductRootViewKeyboardTest, APageShownWhileTheWindowIsHiddenHasTheKeyboardWhenItComesBack)
{
    ASSERT_TRUE(tabTo(QStringLiteral("New recording")));
    press(Qt::Key_Return);
    ASSERT_EQ(scenario.session().page(), ProductPage(ProductPage::recorder));
    root->hide();
    settle();
    scenario.session().setPage(ProductPage::transcriptOf(scenario.session().recordings().first().id));
    settle();
    QWidget *first = firstControlOfPage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(root->focusWidget(), first);

    root->show();
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(runUntil([&] { return root->isActiveWindow(); }));
    EXPECT_EQ(&focus(), first) << "the focus went to \"" << accessibleName(focus()).toStdString() << "\"";
}

TEST_F(ProductRootViewKeyboardTest, TheProfileMenuOpensWithSpaceTakesTheFocusAndClosesWithEscape)
{
    ASSERT_TRUE(tabTo(QStringLiteral("Profile and settings, Avery Quinn")));
    QWidget *profileButton = &focus();
    press(Qt::Key_Space);
    ASSERT_TRUE(scenario.session().profilePresented());
    ASSERT_NE(root->profileOverlay(), nullptr);
    EXPECT_TRUE(root->profileOverlay()->card().isAncestorOf(&focus()));
    EXPECT_EQ(auditAccessibility(*root), QStringList());

    press(Qt::Key_Escape);
    EXPECT_FALSE(scenario.session().profilePresented());
    EXPECT_EQ(root->profileOverlay(), nullptr);
    EXPECT_EQ(&focus(), profileButton) << "the keyboard is back where it was";
}

TEST_F(ProductRootViewKeyboardTest, SettingsPanesAndHelpOpenFromTheProfileMenuAndEscapeLeavesSettings)
{
    struct Step {
        const char *row;
        ProductPage page;
        std::optional<SettingsPage> pane;
    };
    const Step steps[] = {
        { "Settings", ProductPage::settings, SettingsPage::general },
        { "Keyboard shortcuts", ProductPage::settings, SettingsPage::keyboard },
        { "Help & feedback", ProductPage::help, std::nullopt },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.row);
        ASSERT_TRUE(tabTo(QStringLiteral("Profile and settings, Avery Quinn")));
        press(Qt::Key_Space);
        ASSERT_NE(root->profileOverlay(), nullptr);
        ASSERT_TRUE(tabTo(QString::fromLatin1(step.row)));
        press(Qt::Key_Space);
        EXPECT_EQ(scenario.session().page(), step.page);
        EXPECT_FALSE(scenario.session().profilePresented());
        EXPECT_EQ(root->profileOverlay(), nullptr);
        // The keyboard goes on into the page. Without the shell's shortcut settings the Keyboard
        // shortcuts pane only informs: it goes to the control after the page.
        QWidget *first = firstControlOfPage();
        ASSERT_EQ(first == nullptr, step.pane == SettingsPage::keyboard);
        if (first) {
            EXPECT_EQ(&focus(), first) << "the focus went to \"" << accessibleName(focus()).toStdString() << "\" (" << focus().metaObject()->className() << ")";
        }
        EXPECT_FALSE(accessibleName(focus()).isEmpty()) << focus().metaObject()->className();
        EXPECT_EQ(auditAccessibility(*root), QStringList());
        if (step.pane) {
            EXPECT_EQ(scenario.session().settingsPage(), *step.pane);
            press(Qt::Key_Escape);
            EXPECT_EQ(scenario.session().page(), ProductPage(ProductPage::recorder));
        }
    }
}
}
