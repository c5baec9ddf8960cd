// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductRootView.h"

#include "NoticeToast.h"
#include "ProfileCard.h"
#include "ProfileOverlay.h"
#include <QuorvantisViews/settings/ProductSettingsPage.h>

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/EmptyPage.h>
#include <QuorvantisViews/help/HelpPageWarmUp.h>
#include <QuorvantisViews/help/ProductHelpPage.h>
#include <QuorvantisViews/library/LibraryList.h>
#include <QuorvantisViews/library/LibraryPage.h>
#include <QuorvantisViews/library/LibrarySearchIndexer.h>
#include <QuorvantisViews/library/PasteHistoryPage.h>
#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/onboarding/AccountOnboardingView.h>
#include <QuorvantisViews/recorder/RecorderPage.h>
#include <QuorvantisViews/sidebar/ProductSidebar.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMaterialBackground.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>
#include <QuorvantisViews/transcript/TranscriptPage.h>
#include <QuorvantisViews/transcript/TranscriptPageWarmUp.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {
// A step toward the page the session moved to (ProductRootView::buildPageStep).
const QEvent::Type pageBuildEvent = QEvent::Type(QEvent::registerEventType());
constexpr qreal dividerOpacity = 0.035;
// The hairline's column: the layout counts whole pixels, the line is painted half a pixel wide.
constexpr int dividerColumn = 1;

// The context of the window's pages: their headers show the session's notices.
ViewContext pageContext(const ViewContext &context, ProductSession &session)
{
    ViewContext pages = context;
    pages.noticeSession = &session;
    return pages;
}
}

ProductRootView::ProductRootView(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(pageContext(context, session))
    , m_sidebar(new ProductSidebar(session, m_settingsSearch, m_context))
    , m_pageArea(new QWidget)
    , m_toast(new NoticeToast(session, m_context, this))
    , m_lastPage(session.page())
    , m_lastSidebarVisible(session.isSidebarVisible())
{
    // Before any page: the Library page searches the index made as the recordings arrive.
    m_context.librarySearch = new LibrarySearchIndexer(session, this);
    setMinimumSize(minimumWidth, minimumHeight);
    setFont(productFont(ProductMetrics::body));
    new ProductMaterialBackground(ProductMaterialBackground::Material::contentBackground, m_context, *this);

    m_sidebar->setFixedWidth(ProductMetrics::sidebar);
    auto *pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    row->addSpacing(dividerColumn);
    row->addWidget(m_pageArea, 1);

    connect(&m_session, &ProductSession::pageChanged, this, &ProductRootView::observePage);
    connect(&m_session, &ProductSession::isSidebarVisibleChanged, this, &ProductRootView::observeSidebar);
    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&m_session, &ProductSession::changed);
    refresh();
    // The help page's paragraphs are measured in idle time, before a person first opens it; a
    // transcript page is made once, so that the first recording saved opens its page at once.
    new HelpPageWarmUp(session, m_context, *m_pageArea, this);
    new TranscriptPageWarmUp(session, m_context, *m_pageArea, this);
}

ProductRootView::~ProductRootView() = default;

void ProductRootView::observePage(const ProductPage &page)
{
    if (std::exchange(m_lastPage, page) != page)
        m_session.setProfilePresented(false);
}

void ProductRootView::observeSidebar(bool visible)
{
    if (std::exchange(m_lastSidebarVisible, visible) != visible && !visible)
        m_session.setProfilePresented(false);
}

void ProductRootView::refresh()
{
    refreshPage(m_pageStack ? PageBuild::nextTurns : PageBuild::now);

    const bool sidebarVisible = m_session.isSidebarVisible();
    if (m_sidebar->isVisibleTo(this) != sidebarVisible) {
        m_sidebar->setVisible(sidebarVisible);
        layout()->itemAt(1)->spacerItem()->changeSize(sidebarVisible ? dividerColumn : 0, 0);
        layout()->invalidate();
        update();
    }
    presentProfile(m_session.profilePresented() && sidebarVisible);
    m_toast->present();
    placeToast();
}

std::pair<RootPageSelection, std::optional<RecordingItem>> ProductRootView::sessionPage() const
{
    const ProductPage &page = m_session.page();
    std::optional<RecordingItem> recording;
    if (page.value() == ProductPage::transcript)
        recording = m_session.selectedRecording();
    const bool needsAccountOnboarding = page.value() == ProductPage::recorder && m_session.needsAccountOnboarding();
    return {RootPageSelection::of(page, needsAccountOnboarding, recording.has_value()), std::move(recording)};
}

void ProductRootView::refreshPage(PageBuild build)
{
    const auto [selection, recording] = sessionPage();
    if (m_pageStack && selection == m_selection)
        refreshTranscript(recording);
    else if (build == PageBuild::now)
        showPage(makePage(selection, recording));
    else if (!m_pageBuildPending)
        postPageBuildStep();
}

void ProductRootView::refreshTranscript(const std::optional<RecordingItem> &recording)
{
    if (m_transcript && recording && m_transcript->item() != *recording)
        m_transcript->setItem(*recording);
}

void ProductRootView::postPageBuildStep()
{
    // A new page is made on a later turn of the main loop, after the paint the change's other
    // refreshes (the toolbar, the sidebar) asked for, which Qt posts at low priority, and shown on
    // the turn after that; its own paint comes on the next, each once the window system's events
    // are read.
    m_pageBuildPending = true;
    QCoreApplication::postEvent(this, new QEvent(pageBuildEvent), Qt::LowEventPriority - 1);
}

void ProductRootView::customEvent(QEvent *event)
{
    if (event->type() != pageBuildEvent) {
        QWidget::customEvent(event);
        return;
    }
    m_pageBuildPending = false;
    buildPageStep();
}

void ProductRootView::buildPageStep()
{
    const auto [selection, recording] = sessionPage();
    if (selection == m_selection) {
        // Back on the shown page before the new one was shown.
        m_newPage.reset();
        return;
    }
    if (!m_newPage || m_newPage->selection != selection) {
        m_newPage = makePage(selection, recording);
        postPageBuildStep();
        return;
    }
    NewPage page = std::move(*m_newPage);
    m_newPage.reset();
    showPage(std::move(page));
    // The Library's newer copy of the recording, if one came while the page waited.
    refreshTranscript(recording);
}

ProductRootView::NewPage ProductRootView::makePage(const RootPageSelection &selection,
                                                   const std::optional<RecordingItem> &recording)
{
    NewPage page{selection, std::make_unique<QWidget>(), nullptr, nullptr};
    auto *column = new QVBoxLayout(page.stack.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (selection.noticeArea != RootPageSelection::NoticeArea::none) {
        page.noticeArea = new ProductNoticeArea(
            m_session, selection.noticeArea == RootPageSelection::NoticeArea::onboarding, noticeTopPadding, m_context);
        column->addWidget(page.noticeArea);
    }
    page.content = makeContent(selection, recording);
    column->addWidget(page.content, 1);
    return page;
}

void ProductRootView::showPage(NewPage page)
{
    // The focus leaves with the old page, and after a move to another page (a sidebar row, a menu
    // command) it goes on to the new page's first control, so that a screen reader reads where
    // the keyboard is. The old page goes once the focus is out of it: the focus moves once.
    // The window's own focus, which it keeps while it is hidden or not yet active: a page built
    // then (the account restored at launch, a recording saved behind the compact bar) takes it
    // too, so that the window comes back with the keyboard on the page rather than on its first
    // control.
    QWidget *focus = window()->focusWidget();
    const bool focusInPage = m_pageStack && m_pageStack->isAncestorOf(focus);
    // Anywhere in the window: the toolbar, the sidebar, the profile menu (whose rows that show a
    // page close it too).
    const bool focusInWindow = focus != nullptr;
    const bool pageMoved = m_pageStack && m_builtPage != m_session.page();
    const bool focusFollows = focusInPage || (pageMoved && focusInWindow);
    const std::unique_ptr<QWidget> oldPage(std::exchange(m_pageStack, page.stack.release()));
    m_selection = page.selection;
    m_builtPage = m_session.page();
    m_content = page.content;
    m_noticeArea = page.noticeArea;
    m_transcript = qobject_cast<TranscriptPage *>(m_content);
    // The page area's layout is its alone as it shows (showing lays out the parents at once) and
    // it takes the whole area: laid out once, rather than sharing the area with the old page and
    // again when the old one goes.
    if (oldPage)
        m_pageArea->layout()->removeWidget(oldPage.get());
    m_pageStack->setGeometry(m_pageArea->contentsRect());
    m_pageArea->layout()->addWidget(m_pageStack);
    if (focusFollows)
        focusPage(oldPage.get());
}

void ProductRootView::focusPage()
{
    focusPage(nullptr);
}

void ProductRootView::focusPage(const QWidget *leaving)
{
    // Shown now rather than on the layout's next turn, so that its controls can take the focus.
    m_pageStack->show();
    QWidget *const top = window();
    // The Library's first recording, so that the list's keys work at once.
    if (auto *library = qobject_cast<LibraryPage *>(m_content); library && library->list().isVisibleTo(top)
        && library->list().focusRow(0))
        return;
    // The control the next Tab would reach: the page's first, or after the page when it has none.
    for (QWidget *next = m_pageStack->nextInFocusChain(); next != m_pageStack; next = next->nextInFocusChain()) {
        const bool inOverlay = m_overlay && m_overlay->isAncestorOf(next);
        const bool inLeavingPage = leaving && leaving->isAncestorOf(next);
        if (!inOverlay && !inLeavingPage && next->window() == top && next->isVisibleTo(top) && next->isEnabled()
            && (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

QWidget *ProductRootView::makeContent(const RootPageSelection &selection, const std::optional<RecordingItem> &recording)
{
    using Content = RootPageSelection::Content;
    switch (selection.content) {
    case Content::recorder:
        return new RecorderPage(m_session, m_context);
    case Content::accountOnboarding:
        return new AccountOnboardingView(m_session, m_context);
    case Content::library:
        return new LibraryPage(m_session, m_context);
    case Content::history:
        return new PasteHistoryPage(m_session, m_context);
    case Content::settings:
        return new ProductSettingsPage(m_session, m_context);
    case Content::help:
        return new ProductHelpPage(m_session, m_context);
    case Content::transcript:
        return new TranscriptPage(m_session, *recording, m_context);
    case Content::recordingUnavailable:
        return new EmptyPage(QStringLiteral("waveform"), QStringLiteral("Recording unavailable"),
                             QStringLiteral("Choose a recording from your library."), *m_context.symbols);
    }
    Q_UNREACHABLE();
}

void ProductRootView::presentProfile(bool presented)
{
    if (presented == bool(m_overlay))
        return;
    if (!presented) {
        const bool focusInMenu = m_overlay->isAncestorOf(QApplication::focusWidget());
        delete std::exchange(m_overlay, nullptr);
        // Back to where the keyboard was before the menu opened, usually the profile button.
        if (focusInMenu && m_focusBeforeProfile && m_focusBeforeProfile->isVisible())
            m_focusBeforeProfile->setFocus(Qt::PopupFocusReason);
        return;
    }
    m_focusBeforeProfile = QApplication::focusWidget();
    m_overlay = new ProfileOverlay(m_session, m_context, this);
    m_overlay->setGeometry(rect());
    m_overlay->show();
    m_overlay->raise();
    m_toast->raise();
    m_overlay->card().takeFocus();
}

void ProductRootView::placeToast()
{
    const QSize size = m_toast->sizeHint();
    m_toast->setGeometry((width() - size.width()) / 2, height() - toastInset - size.height(), size.width(), size.height());
    m_toast->raise();
}

void ProductRootView::resizeEvent(QResizeEvent *)
{
    if (m_overlay)
        m_overlay->setGeometry(rect());
    placeToast();
}

void ProductRootView::paintEvent(QPaintEvent *)
{
    if (!m_sidebar->isVisibleTo(this))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(m_sidebar->geometry().right() + 1, 0, dividerWidth, height()),
                     atOpacity(semanticColor(SemanticColor::primary, *this), dividerOpacity));
}
