// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/controls/EmptyPage.h>
#include <QuorvantisViews/controls/MeterView.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/library/LibraryList.h>
#include <QuorvantisViews/library/LibraryPage.h>
#include <QuorvantisViews/library/RecordingOpenButton.h>
#include <QuorvantisViews/library/RecordingRow.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <tests/support/EventLoop.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

namespace LibraryPageCaptureTest {
// Captures the Library page, and some controls it shares with other views, in light and dark. A
// page test makes a SessionScenario, wraps its session in a CapturedLibraryPage, brings the page
// to the wanted state and hands it to ViewCapture, whose light() and dark() then give the latest
// pair of images. The focused list and the empty page are compared with references, and the focus
// ring test compares crops of two captures with each other. The other captures only have to
// succeed.
const QSize kPageSize { 760, 560 };
// Tall enough for the three days of the Library: today, yesterday and an older one.
const QSize kWholeListSize { 760, 960 };

// The Library page of `scenario` over the content background.
class CapturedLibraryPage final : public QWidget {
public:
    // The page works on the scenario's session, so a test declares the scenario first: locals are
    // destroyed in reverse order, and the page goes before its session.
    CapturedLibraryPage(SessionScenario &scenario, DesktopSettings &desktop)
    {
        const ViewContext context = scenario.viewContext(desktop);
        new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, *this);
        auto *layout = new QVBoxLayout(this);
        // Without margins the page reaches the widget's edges, so the size given to a capture is
        // the size of the page itself.
        layout->setContentsMargins(0, 0, 0, 0);
        page = new LibraryPage(scenario.session(), context);
        layout->addWidget(page);
    }

    // Belongs to this widget once the layout has taken it in; tests use it but must not delete it.
    LibraryPage *page;
};

class LibraryPageCaptureTest : public DeterministicViewFixture { };

TEST_F(LibraryPageCaptureTest, TheListLoadingEmptyAndNoMatchPages)
{
    ViewCapture capture(QStringLiteral("library"));
    SessionScenario library(QStringLiteral("library"));
    CapturedLibraryPage list(library, desktop);
    // A widget holds keyboard focus only in a visible, active window, so the page is sized, shown
    // and activated before the button is focused.
    list.resize(kWholeListSize);
    list.show();
    list.activateWindow();
    // The scenario has to supply at least one recording, because front() on an empty list is
    // undefined.
    RecordingOpenButton &first = list.page->list().rows().front()->openButton();
    first.setFocus(Qt::TabFocusReason);
    // Activation can arrive through the event loop, so the test waits for real focus; an earlier
    // capture could miss the focused look.
    ASSERT_TRUE(runUntil([&] { return first.hasFocus(); }));
    ASSERT_TRUE(capture.capture(list, kWholeListSize, QStringLiteral("list-focused")));
    expectMatchesReference(capture.light(), QStringLiteral("library/list-focused-light"));
    expectMatchesReference(capture.dark(), QStringLiteral("library/list-focused-dark"));

    list.page->searchField().setText(QStringLiteral("zzz"));
    // Waits until the page itself reports no match, so that the capture can't show the list from
    // before the search.
    ASSERT_TRUE(runUntil([&] { return list.page->content() == LibraryContent::noMatch; }));
    EXPECT_TRUE(capture.capture(list, kWholeListSize, QStringLiteral("no-match")));

    // Each of the remaining states comes from a scenario of its own, so neither the search text
    // nor the focus above carries over.
    SessionScenario restoring(QStringLiteral("hosted-restoring"));
    CapturedLibraryPage loading(restoring, desktop);
    EXPECT_TRUE(capture.capture(loading, kPageSize, QStringLiteral("loading")));

    SessionScenario local(QStringLiteral("ready-without-account"));
    CapturedLibraryPage empty(local, desktop);
    ASSERT_TRUE(capture.capture(empty, kPageSize, QStringLiteral("empty")));
    expectMatchesReference(capture.light(), QStringLiteral("library/empty-light"));
    expectMatchesReference(capture.dark(), QStringLiteral("library/empty-dark"));
}

// The refresh button is an icon alone: its header draws its ring, which changes pixels around it
// in both appearances.
TEST_F(LibraryPageCaptureTest, TheRefreshButtonShowsItsFocusRing)
{
    ViewCapture capture(QStringLiteral("library"));
    SessionScenario library(QStringLiteral("library"));
    CapturedLibraryPage page(library, desktop);
    page.resize(kPageSize);
    page.show();
    page.activateWindow();
    // Stays null if no button carries the accessible name, which the assertion below reports
    // before the pointer is used.
    ProductPlainButton *refresh = nullptr;
    for (auto *button : page.findChildren<ProductPlainButton *>()) {
        if (button->accessibleName() == QStringLiteral("Refresh recordings"))
            refresh = button;
    }
    ASSERT_NE(refresh, nullptr);
    // The button's geometry is relative to its parent, so it is moved by the parent's origin
    // within the page and then grown by 4 px on each side to take in the ring. A 20x20 button at
    // (10, 6) in a parent at (700, 12) gives a 28x28 area at (706, 14). The page already has the
    // size it is captured at, so the area fits both captures.
    const QRect around = refresh->geometry().translated(refresh->parentWidget()->mapTo(&page, QPoint())).adjusted(-4, -4, 4, 4);

    ASSERT_TRUE(capture.capture(page, kPageSize, QStringLiteral("refresh")));
    // The crops are taken now because the next capture replaces the images that light() and dark()
    // return.
    const QImage lightBefore = capture.light().copy(around);
    const QImage darkBefore = capture.dark().copy(around);
    refresh->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runUntil([&] { return refresh->hasFocus(); }));
    ASSERT_TRUE(capture.capture(page, kPageSize, QStringLiteral("refresh-focused")));
    // Any changed pixel in the crop is enough; how the ring should look is not checked here.
    EXPECT_NE(capture.light().copy(around), lightBefore);
    EXPECT_NE(capture.dark().copy(around), darkBefore);
}

TEST_F(LibraryPageCaptureTest, TheSharedMeterSearchFieldAndEmptyPage)
{
    SessionScenario scenario(QStringLiteral("ready"));
    const ViewContext context = scenario.viewContext(desktop);
    ViewCapture capture(QStringLiteral("shared-views"));

    QList<double> levels;
    // A wave between 0.05 and 0.95, so bars of many heights are drawn: index 0 gives 0.5 and index
    // 3 about 0.95.
    for (int index = 0; index < 36; ++index)
        levels.append(0.5 + 0.45 * std::sin(index * 0.5));
    MeterView wide(levels, semanticColor(SemanticColor::red, ColorScheme::light));
    EXPECT_TRUE(capture.capture(wide, { 178, 32 }, QStringLiteral("meter-178x32")));
    MeterView narrow(levels, semanticColor(SemanticColor::secondary, ColorScheme::light));
    EXPECT_TRUE(capture.capture(narrow, { 70, 23 }, QStringLiteral("meter-70x23")));

    QWidget fieldPage;
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, fieldPage);
    auto *field = new SearchField(QStringLiteral("Search recordings"), context);
    auto *layout = new QVBoxLayout(&fieldPage);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(field);
    // The 24 px are the layout's 12 px margins above and below, so the field gets exactly its
    // preferred height; of the 234 px width it gets 210.
    const QSize fieldSize { 234, field->sizeHint().height() + 24 };
    EXPECT_TRUE(capture.capture(fieldPage, fieldSize, QStringLiteral("search-empty")));
    field->setText(QStringLiteral("weekly"));
    EXPECT_TRUE(capture.capture(fieldPage, fieldSize, QStringLiteral("search-typed")));
    // Focused through a caller's binding: a window captured off screen takes no keyboard focus.
    QWidget focusedPage;
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, focusedPage);
    // The first function reports focus at all times and the second ignores requests to change it,
    // so the field stays in its focused look for both appearances.
    auto *focusedField = new SearchField(QStringLiteral("Search recordings"), context,
                                         FocusBinding { [] { return true; }, [](bool) {} });
    auto *focusedLayout = new QVBoxLayout(&focusedPage);
    focusedLayout->setContentsMargins(12, 12, 12, 12);
    focusedLayout->addWidget(focusedField);
    EXPECT_TRUE(capture.capture(focusedPage, fieldSize, QStringLiteral("search-focused")));

    QWidget emptyPage;
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context, emptyPage);
    auto *emptyLayout = new QVBoxLayout(&emptyPage);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->addWidget(new EmptyPage(
        QStringLiteral("waveform"), QStringLiteral("Your recordings live here"),
        QStringLiteral("Start a recording to save audio and its transcript on this computer. Recordings made on "
                       "your other computers appear here once your hosted account has loaded them."),
        *context.symbols));
    // The long detail text has to wrap at this width, which a short one would not show.
    EXPECT_TRUE(capture.capture(emptyPage, { 640, 400 }, QStringLiteral("empty-page-long-detail")));
}
}
