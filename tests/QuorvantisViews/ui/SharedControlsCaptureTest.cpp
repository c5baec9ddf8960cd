// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/controls/RecordingMoreSymbol.h>
#include <QuorvantisViews/controls/ToolbarGlassButtonStyle.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductToolbarSymbol.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <tests/support/EventLoop.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QLineEdit>
#include <QToolButton>

namespace {
// Renders glass-style toolbar buttons and page headers in plain widgets and captures them state by
// state. Both tests give the page a content background and a layout, fill it with controls built
// from the fixture's `context()`, and pass it to a ViewCapture. The button test reuses one page
// for its four captures, so the order of events between them decides what each image shows. The
// header's "actions" state is also compared with reference images; the other states check that the
// capture succeeds.
const QSize kGlassSize { 160, 44 };
const QSize kHeaderSize { 560, 60 };

// A toolbar symbol button of the glass style, 28 × 28, named by `name`, whose symbol follows the
// palette as the toolbar's does.
class CapturedGlassButton final : public QToolButton {
public:
    // `context.symbols` is dereferenced and kept as a reference, so it must not be null and the
    // cache must outlive the button.
    CapturedGlassButton(QString symbol, const QString &name, const ViewContext &context)
        : m_symbol(std::move(symbol))
        , m_symbols(*context.symbols)
    {
        setIconSize(QSize(ProductToolbarSymbol::pixelSize, ProductToolbarSymbol::pixelSize));
        setFixedSize(28, 28);
        setToolTip(name);
        setAccessibleName(name);
        setFocusPolicy(Qt::StrongFocus);
        showSymbol();
        ToolbarGlassButtonStyle::apply(*this, context);
    }

protected:
    // The icon is a ready-made image, so a palette change would leave it in the old colours unless
    // it is made again. The base class handles the event first, so the new icon is set on a button
    // that has already taken the change in.
    void changeEvent(QEvent *event) override
    {
        QToolButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            showSymbol();
    }

private:
    void showSymbol() { setIcon(ProductToolbarSymbol::image(m_symbol, *this, m_symbols)); }

    QString m_symbol;
    TintedSymbolCache &m_symbols;
};

// The scenario is a member, so it outlives the widgets that the test bodies hold as locals, and
// googletest builds a new one for each test.
class SharedControlsCaptureTest : public DeterministicViewFixture {
protected:
    ViewContext context()
    {
        ViewContext context = scenario.viewContext(desktop);
        // The controls here are built without a notice session, whatever the scenario put in the
        // context.
        context.noticeSession = nullptr;
        return context;
    }

    SessionScenario scenario { QStringLiteral("ready") };
};

TEST_F(SharedControlsCaptureTest, TheGlassButtonAtRestHoveredPressedAndFocused)
{
    QWidget page;
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context(), page);
    auto *layout = new QHBoxLayout(&page);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    QToolButton *copy = new CapturedGlassButton(QStringLiteral("doc.on.clipboard"), QStringLiteral("Copy"), context());
    // The layout is already installed on `page`, so adding the button makes `page` its parent,
    // which deletes it when the test ends.
    layout->addWidget(copy);
    layout->addWidget(new CapturedGlassButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Export"), context()));
    auto *more = new QToolButton;
    more->setFixedSize(28, 28);
    more->setAccessibleName(QStringLiteral("More"));
    // This button has no icon: its symbol is a child widget as large as the button, placed at its
    // origin. The accessible name is set by hand because there is no text to take one from.
    auto *symbol = new RecordingMoreSymbol(28, context(), more);
    symbol->move(0, 0);
    ToolbarGlassButtonStyle::apply(*more, context());
    layout->addWidget(more);
    // Three 28-pixel buttons, two 8-pixel gaps and the 8-pixel margins take 84 + 16 + 16 = 116 of
    // the 160 pixels; the stretch takes the rest, so the buttons stay together at the left. In
    // height, 8 + 28 + 8 fills the 44 exactly.
    layout->addStretch();
    page.resize(kGlassSize);
    page.show();

    ViewCapture capture(QStringLiteral("glass-button"));
    EXPECT_TRUE(capture.capture(page, kGlassSize, QStringLiteral("rest")));
    // (14, 14) is the centre of the 28-pixel button and the old position lies outside it. The
    // event goes straight to `copy`, so the real pointer plays no part and the other two buttons
    // stay at rest.
    QHoverEvent enter(QEvent::HoverEnter, QPointF(14, 14), copy->mapToGlobal(QPointF(14, 14)), QPointF(-1, -1));
    QApplication::sendEvent(copy, &enter);
    EXPECT_TRUE(capture.capture(page, kGlassSize, QStringLiteral("hovered")));
    // `setDown` changes the look without emitting `pressed` or `clicked`. The hover has not been
    // left yet, so this state is pressed while hovered.
    copy->setDown(true);
    EXPECT_TRUE(capture.capture(page, kGlassSize, QStringLiteral("pressed")));
    // Press and hover are both undone here; otherwise the "focused" image would show them as well.
    copy->setDown(false);
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(14, 14));
    QApplication::sendEvent(copy, &leave);
    // A widget has the focus only while its window is active, and activation may arrive later
    // through the event loop, hence the wait before the capture.
    page.activateWindow();
    copy->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runUntil([&] { return copy->hasFocus(); }));
    EXPECT_TRUE(capture.capture(page, kGlassSize, QStringLiteral("focused")));
}

TEST_F(SharedControlsCaptureTest, APageHeaderWithActionsAndOneWithALongTitle)
{
    QWidget page;
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context(), page);
    auto *search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search"));
    search->setAccessibleName(QStringLiteral("Search"));
    search->setFixedWidth(180);
    auto *layout = new QHBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ProductPageHeader(
        QStringLiteral("Library"),
        { search, new CapturedGlassButton(QStringLiteral("square.and.arrow.up"), QStringLiteral("Export"), context()) },
        context()));
    ViewCapture capture(QStringLiteral("page-header"));
    // This must succeed before `light()` and `dark()` are compared, so a failure ends the test
    // here.
    ASSERT_TRUE(capture.capture(page, kHeaderSize, QStringLiteral("actions")));
    expectMatchesReference(capture.light(), QStringLiteral("page-header/actions-light"));
    expectMatchesReference(capture.dark(), QStringLiteral("page-header/actions-dark"));

    QWidget longPage;
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, context(), longPage);
    auto *longLayout = new QHBoxLayout(&longPage);
    longLayout->setContentsMargins(0, 0, 0, 0);
    // A capture fails when the view lays out larger than the size asked for, so this checks that a
    // title too long for the row does not push the header beyond 560 × 60.
    longLayout->addWidget(new ProductPageHeader(
        QStringLiteral("Meeting notes from the quarterly planning session with the design and research teams"),
        { new CapturedGlassButton(QStringLiteral("doc.on.clipboard"), QStringLiteral("Copy"), context()) }, context()));
    EXPECT_TRUE(capture.capture(longPage, kHeaderSize, QStringLiteral("long-title")));
}
}
