// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/window/ProductRootView.h>

#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QApplication>

#include <functional>

namespace RootViewCaptureTest {
// Captures the whole root view, page by page and with its menu, toast and sidebar variations, at a
// wide and a narrow window size. Both tests pass a table of states to captureStates(), which
// builds a new session and root view for each, applies the state's change, lets pending work
// settle and then draws every size. States marked as having a reference are also compared with
// stored light and dark images. The change comes after the view is built, so the view has to
// follow the session rather than merely start from it.
const QList<QSize> kRootSizes { { 1000, 640 }, { 800, 520 } };

class RootViewCaptureTest : public DeterministicViewFixture {
protected:
    struct State {
        QString name;
        QString scenario;
        // Brings the session there after the view is made; none: as the scenario left it.
        std::function<void(SessionScenario &)> reach;
        // Applies to both sizes and both color schemes, so setting it on a state calls for four
        // reference images.
        bool hasReference = false;
        bool reducesTransparency = false;
    };

    static void settle(SessionScenario &scenario)
    {
        // Scheduled work can post events and handling events can schedule more work, so the two
        // are run in turns. The fixed count keeps work that reschedules itself from looping
        // forever; a chain that needs more than three turns would be drawn unfinished.
        for (int turn = 0; turn < 3; ++turn) {
            scenario.scheduler().runPending();
            QApplication::processEvents();
        }
    }

    void captureStates(const QList<State> &states)
    {
        ViewCapture capture(QStringLiteral("root"));
        for (const State &state : states) {
            SCOPED_TRACE(state.name.toStdString());
            // The scenario is declared before the root view and so is destroyed after it, which
            // keeps the session alive for as long as the view refers to it.
            SessionScenario scenario(state.scenario);
            const ViewContext context = scenario.viewContext(desktop).productMaterialPreview(state.reducesTransparency);
            ProductRootView root(scenario.session(), context);
            if (state.reach)
                state.reach(scenario);
            settle(scenario);
            // The same root view serves both sizes, so the narrow image shows it after a change
            // from the wide one, not freshly built.
            for (const QSize size : kRootSizes) {
                // For "recorder" this gives "recorder-1000x640" and "recorder-800x520"; the
                // matching light reference of the first is "root/recorder-1000x640-light".
                const QString name = QStringLiteral("%1-%2x%3").arg(state.name).arg(size.width()).arg(size.height());
                ASSERT_TRUE(capture.capture(root, size, name));
                if (state.hasReference) {
                    expectMatchesReference(capture.light(), QStringLiteral("root/%1-light").arg(name));
                    expectMatchesReference(capture.dark(), QStringLiteral("root/%1-dark").arg(name));
                }
            }
        }
    }
};

void openPage(SessionScenario &scenario, const ProductPage &page)
{
    scenario.session().setPage(page);
}

TEST_F(RootViewCaptureTest, EveryPage)
{
    // An empty function means the scenario already starts on the wanted page. Fields left out at
    // the end of a row keep their defaults, so a row without a flag is drawn but not compared.
    captureStates({
        { QStringLiteral("recorder"), QStringLiteral("library"), {}, true },
        { QStringLiteral("onboarding"), QStringLiteral("ready-without-account"), {} },
        { QStringLiteral("library"), QStringLiteral("library"),
          [](SessionScenario &scenario) { openPage(scenario, ProductPage::library); }, true },
        { QStringLiteral("transcript"), QStringLiteral("transcript"), {} },
        { QStringLiteral("recording-unavailable"), QStringLiteral("library"),
          [](SessionScenario &scenario) { openPage(scenario, ProductPage::transcriptOf(QStringLiteral("deleted"))); } },
        { QStringLiteral("paste-history"), QStringLiteral("paste-history"),
          [](SessionScenario &scenario) { openPage(scenario, ProductPage::history); } },
        { QStringLiteral("settings"), QStringLiteral("settings"), {} },
        { QStringLiteral("help"), QStringLiteral("library"), [](SessionScenario &scenario) { openPage(scenario, ProductPage::help); } },
    });
}

TEST_F(RootViewCaptureTest, MenuToastHiddenSidebarAndReducedTransparency)
{
    // The flags are positional: the last row spells out false for the reference in order to reach
    // the transparency flag behind it.
    captureStates({
        { QStringLiteral("profile-menu"), QStringLiteral("library"),
          [](SessionScenario &scenario) { scenario.session().setProfilePresented(true); }, true },
        { QStringLiteral("profile-menu-retry-connection"), QStringLiteral("hosted-retry-available"),
          [](SessionScenario &scenario) { scenario.session().setProfilePresented(true); } },
        { QStringLiteral("toast"), QStringLiteral("copied"), {} },
        { QStringLiteral("sidebar-hidden"), QStringLiteral("library"),
          [](SessionScenario &scenario) { scenario.session().setIsSidebarVisible(false); } },
        { QStringLiteral("reduce-transparency"), QStringLiteral("library"),
          [](SessionScenario &scenario) { scenario.session().setProfilePresented(true); }, false, true },
    });
}
}
