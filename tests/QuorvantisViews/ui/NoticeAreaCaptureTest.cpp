// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"
#include "../notices/ThreeNotices.h"

#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/notices/ProductNoticeRow.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>

#include <tests/support/EventLoop.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QAbstractButton>
#include <QVBoxLayout>

namespace {

// Captures the notice area at the top of an otherwise blank page, in light and dark. A notice
// comes from the scenario's own state, from an error message set on the session, or from a list
// handed straight to the area. Tests then click the buttons inside a row to unfold the notices or
// expand a text before capturing. Only the three unfolded notices are compared with references.
const QSize kNoticePageSize { 600, 200 };

// A page of the scenario's session with a notice area at its top (12 px above it, as above the
// recorder), over the content background.
class NoticeCapturePage {
public:
    // Shows the page at once, so a test can click its buttons and wait for layout changes before
    // the first capture. The scenario has to outlive this object, since the area works on its
    // session.
    NoticeCapturePage(SessionScenario &scenario, DesktopSettings &desktop)
    {
        const ViewContext context = scenario.viewContext(desktop);
        new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, page);
        area = new ProductNoticeArea(scenario.session(), false, 12, context);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area);
        // The stretch takes the height the area leaves over, which keeps the area at the top at
        // its own height.
        layout->addStretch();
        page.resize(kNoticePageSize);
        page.show();
    }

    QWidget page;
    // Owned by the page through its layout and deleted with it.
    ProductNoticeArea *area;
};

using NoticeAreaCaptureTest = DeterministicViewFixture;

TEST_F(NoticeAreaCaptureTest, AnErrorAndTheSessionsAccountNotices)
{
    struct State {
        const char *scenario;
        const char *capture;
    };
    // Pairs a scenario with the name its image is saved under, which differ for two of the three:
    // "export-failed" is captured as "error".
    for (const State state : { State { "export-failed", "error" }, State { "signing-in", "signing-in" },
                               State { "hosted-retry-available", "connection" } }) {
        SCOPED_TRACE(state.capture);
        SessionScenario scenario(QString::fromLatin1(state.scenario));
        NoticeCapturePage page(scenario, desktop);
        ViewCapture capture(QStringLiteral("notice-area"));
        EXPECT_TRUE(capture.capture(page.page, kNoticePageSize, QString::fromLatin1(state.capture)));
    }
}

TEST_F(NoticeAreaCaptureTest, ThreeNoticesFoldedAndShown)
{
    SessionScenario scenario(QStringLiteral("ready"));
    NoticeCapturePage page(scenario, desktop);
    page.area->showNotices(threeNotices());
    ViewCapture capture(QStringLiteral("notice-area"));
    EXPECT_TRUE(capture.capture(page.page, kNoticePageSize, QStringLiteral("three-folded")));
    // Clicks the count button in the first row to unfold the rest. The row count is asserted
    // before the capture, so the references are never compared with a different number of notices.
    page.area->rows().front()->findChild<QAbstractButton *>(QStringLiteral("noticeCount"))->click();
    ASSERT_EQ(page.area->rows().size(), 3);
    ASSERT_TRUE(capture.capture(page.page, kNoticePageSize, QStringLiteral("three-shown")));
    expectMatchesReference(capture.light(), QStringLiteral("notice-area/three-shown-light"));
    expectMatchesReference(capture.dark(), QStringLiteral("notice-area/three-shown-dark"));
}

TEST_F(NoticeAreaCaptureTest, AnExpandedTextThatScrolls)
{
    SessionScenario scenario(QStringLiteral("ready"));
    QStringList lines { QStringLiteral("Upload failed.") };
    // Together with the first line this makes 13 lines, more than the banner shows at once, so the
    // expanded text has to scroll.
    for (int line = 1; line <= 12; ++line)
        lines.append(QStringLiteral("Line %1 of the service's answer, which goes on for a while.").arg(line));
    // Set before the page is made, so the area finds the error as it is built and the row can be
    // asserted without waiting.
    scenario.session().setErrorMessage(lines.join(u'\n'));
    NoticeCapturePage page(scenario, desktop);
    ASSERT_EQ(page.area->rows().size(), 1);
    page.area->rows().front()->findChild<QAbstractButton *>(QStringLiteral("noticeMore"))->click();
    ViewCapture capture(QStringLiteral("notice-area"));
    // The page takes the banner's new height on a later turn, as a window would.
    ASSERT_TRUE(runUntil([&] { return page.area->height() == page.area->sizeHint().height(); }));
    EXPECT_TRUE(capture.capture(page.page, kNoticePageSize, QStringLiteral("expanded")));
}
}
