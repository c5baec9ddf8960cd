// SPDX-License-Identifier: GPL-3.0-or-later
// The application delegate's main window: its toolbar with the recording's title, the compact
// panel and the switch between the two.
#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisApp/menu/ApplicationMenus.h>
#include <QuorvantisApp/window/CompactRecordingPanel.h>
#include <QuorvantisApp/window/RecordingToolbarTitleView.h>
#include <QuorvantisApp/window/RecordingWindowPresenter.h>
#include <QuorvantisApp/window/WindowScreenFit.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/ToolbarGlassButtonStyle.h>
#include <QuorvantisViews/shortcut/RecordingShortcutSettings.h>
#include <QuorvantisViews/toolbar/ProductToolbarActions.h>
#include <QuorvantisViews/toolkit/ProductToolbarSymbol.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>
#include <QuorvantisViews/window/ProductRootView.h>
#include <QuorvantisViews/window/WindowContentScroll.h>

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {
const auto windowToolbarID = QStringLiteral("quorvantis.window");

// The width the toolbar keeps for its actions: the transcript's four items or "Minimize to bar"
// alone, and the recording control while a capture runs off the recorder page.
double actionsWidth(bool hasTitle, bool showsRecordingControls)
{
    return (hasTitle ? 134 : 32) + (showsRecordingControls ? 110 : 0);
}
}

QStringList ApplicationDelegate::toolbarDefaultItemIdentifiers()
{
    return { sidebarItemID, titleItemID, flexibleSpaceItemID, actionsItemID };
}

ViewContext ApplicationDelegate::viewContext()
{
    ViewContext context = m_services.views;
    context.noticeSession = m_session.get();
    context.modelInstaller = m_modelInstaller.get();
    // The shortcut's package is made once the window is on screen, or here when the settings come
    // first.
    context.recordingShortcutSettings = [self = QPointer(this)](ProductSession &session) -> QWidget * {
        if (self)
            self->finishLaunchOnScreen();
        return new RecordingShortcutSettings(session, self ? self->m_globalShortcuts : nullptr);
    };
    // A view calls its services when the user reaches it, which may be long after the launch: a
    // service missing from the shell stops the launch instead.
    if (const QStringList missing = context.missingServices(); !missing.isEmpty())
        qFatal("The views' services lack %s", qPrintable(missing.join(QStringLiteral(", "))));
    return context;
}

void ApplicationDelegate::buildMainWindow()
{
    m_window = std::make_unique<QMainWindow>();
    apply(m_session->preferences().appearance, { m_window.get() });
    m_window->setWindowTitle(ProductIdentity::displayName());
    m_window->installEventFilter(this);

    const QPointer<ApplicationDelegate> self(this);
    m_windowPresenter = std::make_unique<RecordingWindowPresenter>(*m_window, [self]() -> CompactRecordingPanel & {
        return self->compactPanel();
    });

    m_toolbar = new QToolBar(m_window.get());
    m_toolbar->setObjectName(windowToolbarID);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->toggleViewAction()->setVisible(false);
    for (const QString &identifier : toolbarDefaultItemIdentifiers()) {
        if (QWidget *item = makeToolbarItem(identifier))
            m_toolbar->addWidget(item);
    }
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    // After the toolbar, so that Tab goes as the eye does: the toolbar, then the sidebar and the
    // page, whose later pages join the focus chain at its end, before the toolbar comes round again.
    // The root view keeps its content at 800 × 520 or more, scrolled where the window is smaller.
    auto *root = new ProductRootView(*m_session, viewContext());
    m_window->setCentralWidget(new WindowContentScroll(root));
    root->focusPage();
    if (m_unplacedMainMenu)
        m_window->setMenuBar(m_unplacedMainMenu.release());
    // The content under the menu and the toolbar gets the size asked for, and keeps the root view's
    // minimum, as far as the screen holds the window with its frame; the content scrolls in a
    // smaller window.
    const QSize chrome(0, (m_mainMenu ? m_mainMenu->sizeHint().height() : 0) + m_toolbar->sizeHint().height());
    const QSize available = m_window->screen()->availableGeometry().size();
    const QSize minimum(ProductRootView::minimumWidth, ProductRootView::minimumHeight);
    m_window->setMinimumSize(windowSizeWithin(minimum + chrome, available));
    m_window->resize(windowSizeWithin(m_options.windowContentSize() + chrome, available));
}

QWidget *ApplicationDelegate::makeToolbarItem(const QString &identifier)
{
    if (identifier == sidebarItemID) {
        m_sidebarButton = new QToolButton;
        m_sidebarButton->setObjectName(sidebarItemID);
        m_sidebarButton->setFixedSize(28, 24);
        m_sidebarButton->setFocusPolicy(Qt::StrongFocus);
        // The look and the focus ring of the toolbar's other buttons.
        ToolbarGlassButtonStyle::apply(*m_sidebarButton, m_services.views);
        m_sidebarButton->setIcon(ProductToolbarSymbol::image(QStringLiteral("sidebar.left"), *m_window,
                                                             *m_services.views.symbols));
        ProductSession *session = m_session.get();
        connect(m_sidebarButton, &QToolButton::clicked, this, [session] { session->toggleSidebar(); });
        updateSidebarControls(m_session->isSidebarVisible());
        return m_sidebarButton;
    }
    if (identifier == titleItemID) {
        auto *title = new RecordingToolbarTitleView;
        title->setObjectName(titleItemID);
        title->ownerWindow = m_window.get();
        title->sidebarAnchor = m_sidebarButton;
        title->windowWidth = m_window->width();
        title->sidebarVisible = m_session->isSidebarVisible();
        title->actionsWidth = ProductToolbarActions::width(*m_session);
        title->updateLayoutMetrics();
        const std::optional<RecordingItem> selected = m_session->selectedRecording();
        title->label().setText(selected ? selected->title : QString());
        return title;
    }
    if (identifier == flexibleSpaceItemID) {
        auto *space = new QWidget;
        space->setObjectName(flexibleSpaceItemID);
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return space;
    }
    if (identifier == actionsItemID) {
        auto *actions = new ProductToolbarActions(*m_session, viewContext());
        actions->setObjectName(actionsItemID);
        actions->setAccessibleName(QStringLiteral("Recording and transcript controls"));
        // The actions never give up width.
        actions->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        return actions;
    }
    return nullptr;
}

RecordingToolbarTitleView *ApplicationDelegate::titleView() const
{
    if (!m_window)
        return nullptr;
    const auto *toolbar = m_window->findChild<QToolBar *>(windowToolbarID);
    if (!toolbar)
        return nullptr;
    return qobject_cast<RecordingToolbarTitleView *>(toolbar->findChild<QWidget *>(titleItemID));
}

QLabel *ApplicationDelegate::recordingTitle() const
{
    RecordingToolbarTitleView *title = titleView();
    return title ? &title->label() : nullptr;
}

void ApplicationDelegate::updateSidebarControls(bool visible)
{
    if (RecordingToolbarTitleView *title = titleView(); title && title->sidebarVisible != visible) {
        title->sidebarVisible = visible;
        title->updateLayoutMetrics();
    }
    const QString text = visible ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar");
    if (m_sidebarButton) {
        m_sidebarButton->setAccessibleName(text);
        m_sidebarButton->setToolTip(text + QStringLiteral(" (Ctrl+Alt+S)"));
    }
    if (m_sidebarMenuItem)
        m_sidebarMenuItem->setText(sidebarMenuTitle(visible));
}

void ApplicationDelegate::subscribeWindowToSession()
{
    ProductSession *session = m_session.get();
    updateSidebarControls(session->isSidebarVisible());
    connect(session, &ProductSession::isSidebarVisibleChanged, this, &ApplicationDelegate::updateSidebarControls);
    // Each signal carries the new value before the session stores it: the handler takes its own
    // field from the signal and the other from the session.
    connect(session, &ProductSession::pageChanged, this,
            [this, session](const ProductPage &page) { refreshTitle(page, session->recordings()); });
    connect(session, &ProductSession::recordingsChanged, this,
            [this, session](const QList<RecordingItem> &recordings) { refreshTitle(session->page(), recordings); });
    connect(session, &ProductSession::snapshotChanged, this, &ApplicationDelegate::refreshForSnapshot);
}

void ApplicationDelegate::refreshTitle(const ProductPage &page, const QList<RecordingItem> &recordings)
{
    QString text;
    if (page.value() == ProductPage::transcript) {
        for (const RecordingItem &recording : recordings) {
            if (recording.id == page.recordingId()) {
                text = recording.title;
                break;
            }
        }
    }
    if (QLabel *label = recordingTitle()) {
        label->setText(text);
        label->setToolTip(text);
        label->setHidden(text.isEmpty());
    }
    setActionsWidth(actionsWidth(!text.isEmpty(), ProductToolbarActions::showsRecordingControls(
                                                      page, m_session->snapshot().isBusy())));
}

void ApplicationDelegate::refreshForSnapshot(const SessionSnapshot &snapshot)
{
    const ProductPage &page = m_session->page();
    setActionsWidth(actionsWidth(page.value() == ProductPage::transcript && m_session->selectedRecording(),
                                 page.value() != ProductPage::recorder && snapshot.isBusy()));
}

void ApplicationDelegate::setActionsWidth(double width)
{
    RecordingToolbarTitleView *title = titleView();
    if (!title || title->actionsWidth == width)
        return;
    title->actionsWidth = width;
    title->updateLayoutMetrics();
}

void ApplicationDelegate::windowDidResize()
{
    RecordingToolbarTitleView *title = titleView();
    if (!title || title->windowWidth == m_window->width())
        return;
    title->windowWidth = m_window->width();
    title->updateLayoutMetrics();
}

bool ApplicationDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The main window's first exposure: the rest of the launch runs once it has been drawn.
    if (m_isWaitingForMainWindowOnScreen && m_window && watched == m_window->windowHandle()
        && event->type() == QEvent::Expose && m_window->windowHandle()->isExposed()) {
        m_isWaitingForMainWindowOnScreen = false;
        m_window->windowHandle()->removeEventFilter(this);
        QTimer::singleShot(0, this, &ApplicationDelegate::finishLaunchOnScreen);
    }
    if (m_window && watched == m_window.get() && event->type() == QEvent::Resize)
        windowDidResize();
    if (m_window && watched == m_window.get() && event->type() == QEvent::Close && !windowShouldClose()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ApplicationDelegate::presentMainWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ApplicationDelegate::bringMainWindowForward()
{
    m_session->setCompact(false);
    presentMainWindow();
}

CompactRecordingPanel &ApplicationDelegate::compactPanel()
{
    if (!m_compact) {
        m_compact = std::make_unique<CompactRecordingPanel>(*m_session, viewContext());
        bindMenuKeys(*m_compact);
        apply(m_session->preferences().appearance, { m_compact.get() });
        m_compact->placeOnPrimaryScreen();
    }
    return *m_compact;
}

bool ApplicationDelegate::restoreCompactRecording()
{
    if (m_options.checksUI || !m_session || !m_windowPresenter)
        return false;
    return m_windowPresenter->restoreCompactRecording(m_session->isCompact(), m_session->snapshot().isBusy());
}
