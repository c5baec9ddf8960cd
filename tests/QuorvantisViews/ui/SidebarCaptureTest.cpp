// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/account/AccountUsageRow.h>
#include <QuorvantisViews/account/ProfileMenu.h>
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/sidebar/ProductSidebar.h>
#include <QuorvantisViews/sidebar/SidebarSettingsMode.h>
#include <QuorvantisViews/sidebar/SidebarUpdateButton.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeUpdaterCoordinator.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/RegisteredViews.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>

namespace SidebarCaptureTest {
// Captures the sidebar, its update button and the profile menu from prepared session scenarios. A
// scenario supplies the session and the view context, a view is built on them, and a ViewCapture
// records it under a state name. Data that arrives through the driver, the scheduler or the event
// loop has to be delivered before the capture, which is what `settle` and `runUntil` are for. The
// fixture's updater stands behind both the sidebar's update offer and the button test.
const QSize kSidebarSize { 220, 640 };

class SidebarCaptureTest : public DeterministicViewFixture {
protected:
    // Runs what the session set going and what the views asked for since.
    static void settle(SessionScenario &scenario)
    {
        // Work run by the scheduler can post Qt events, and handling those can schedule more work,
        // so the two are drained in turn. The number of turns is fixed, so work that keeps
        // rescheduling itself cannot hang the test.
        for (int turn = 0; turn < 3; ++turn) {
            scenario.scheduler().runPending();
            QApplication::processEvents();
        }
    }

    // As a fixture member it outlives the sessions and buttons in the test bodies that are given
    // its address.
    FakeUpdaterCoordinator updater { { .hasAvailableUpdate = true } };
    QString settingsSearch;
};

TEST_F(SidebarCaptureTest, ApplicationAndSettingsModes)
{
    ViewCapture capture(QStringLiteral("sidebar"));

    SessionScenario empty(QStringLiteral("ready"));
    ProductSidebar emptySidebar(empty.session(), settingsSearch, empty.viewContext(desktop));
    EXPECT_TRUE(capture.capture(emptySidebar, kSidebarSize, QStringLiteral("application-no-recordings")));

    // Seven recordings, the transcript of the second one shown, an update offered.
    SessionScenario seven(QStringLiteral("library"));
    // `first(7)` needs a scenario with at least seven recordings and keeps their order, so index 1
    // below names the same recording whether or not the shorter list has been delivered yet.
    seven.driver().sendEvent(DriverEvent::library(seven.session().recordings().first(7)));
    seven.session().setPage(ProductPage::transcriptOf(seven.session().recordings().at(1).id));
    seven.session().updater = &updater;
    // The sidebar is built after this, from a session that already holds the shortened list and
    // the chosen page.
    settle(seven);
    // Confirms that the shortened list reached the session; otherwise the image would show a
    // different number of rows than its name says.
    ASSERT_EQ(seven.session().recordings().size(), 7);
    ProductSidebar sevenSidebar(seven.session(), settingsSearch, seven.viewContext(desktop));
    ASSERT_TRUE(capture.capture(sevenSidebar, kSidebarSize, QStringLiteral("application-seven-recordings")));
    expectMatchesReference(capture.light(), QStringLiteral("sidebar/application-seven-recordings-light"));
    expectMatchesReference(capture.dark(), QStringLiteral("sidebar/application-seven-recordings-dark"));
    seven.session().updater = nullptr;

    SessionScenario settings(QStringLiteral("settings"));
    ProductSidebar settingsSidebar(settings.session(), settingsSearch, settings.viewContext(desktop));
    // The text goes in through the settings mode's own search field, so the capture shows the
    // sidebar's response to a search and not just a preset string.
    settingsSidebar.settingsMode().searchField().setText(QStringLiteral("key"));
    EXPECT_TRUE(capture.capture(settingsSidebar, kSidebarSize, QStringLiteral("settings-searching-key")));
}

TEST_F(SidebarCaptureTest, UpdateButtonIdleHoveredAndDisabled)
{
    SessionScenario scenario(QStringLiteral("ready"));
    const ViewContext context = scenario.viewContext(desktop);
    ViewCapture capture(QStringLiteral("sidebar-update"));
    QWidget row;
    new ProductMaterialBackground(ProductMaterialBackground::Material::sidebar, context, row);
    auto *button = new SidebarUpdateButton(*context.symbols);
    button->setUpdater(&updater);
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(8, 4, 8, 4);
    // Left alignment keeps the button at its own width; without it the layout would stretch it
    // over the 80 pixels between the margins.
    layout->addWidget(button, 0, Qt::AlignLeft);
    const QSize size { 96, 40 };
    EXPECT_TRUE(capture.capture(row, size, QStringLiteral("idle")));

    // The event is sent directly, so the result does not depend on where the pointer is.
    // `hovered()` is checked before the capture, so an ignored event is reported as such and not
    // as an image of the idle state.
    QEnterEvent enter(QPointF(16, 16), QPointF(16, 16), QPointF(16, 16));
    QApplication::sendEvent(button, &enter);
    ASSERT_TRUE(button->hovered());
    EXPECT_TRUE(capture.capture(row, size, QStringLiteral("hovered")));
    // Ends the hover so that the "disabled" image does not carry it over.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);

    // The button is already attached to the updater and must follow this change by itself: an
    // update is still on offer, but checking is not possible.
    updater.update({ .hasAvailableUpdate = true, .canCheck = false });
    EXPECT_TRUE(capture.capture(row, size, QStringLiteral("disabled")));
}

TEST_F(SidebarCaptureTest, ProfileCardSignedInAndWaitingForARetry)
{
    ViewCapture capture(QStringLiteral("profile-menu"));

    SessionScenario usage(QStringLiteral("account-usage"));
    // Declared after `usage`, so the view is destroyed before the scenario it reads from.
    const std::unique_ptr<QWidget> signedIn =
        makeRegisteredView(QStringLiteral("profile-menu"), usage, usage.viewContext(desktop));
    signedIn->show();
    // `findChild` searches descendants only, so the menu must sit inside the registered view and
    // not be that view itself.
    auto *menu = signedIn->findChild<ProfileMenu *>();
    ASSERT_NE(menu, nullptr);
    // The usage text arrives after the view is built. Waiting for the exact label keeps an
    // earlier, unfilled row out of the image.
    ASSERT_TRUE(runUntil([&] { return menu->usageRow().labelText() == QStringLiteral("42% left"); }));
    settle(usage);
    // The size hint is read after the usage has arrived, so the capture size fits the content then
    // shown.
    ASSERT_TRUE(capture.capture(*signedIn, signedIn->sizeHint(), QStringLiteral("signed-in")));
    expectMatchesReference(capture.light(), QStringLiteral("profile-menu/signed-in-light"));
    expectMatchesReference(capture.dark(), QStringLiteral("profile-menu/signed-in-dark"));

    SessionScenario retry(QStringLiteral("hosted-retry-available"));
    const std::unique_ptr<QWidget> waiting =
        makeRegisteredView(QStringLiteral("profile-menu"), retry, retry.viewContext(desktop));
    EXPECT_TRUE(capture.capture(*waiting, waiting->sizeHint(), QStringLiteral("retry-connection")));
}
}
