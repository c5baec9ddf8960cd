// SPDX-License-Identifier: GPL-3.0-or-later
// The application delegate's main menu: its seven menus, their validation and the commands.
#include "AboutDialog.h"
#include "ApplicationMenus.h"

#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisApp/window/RecordingWindowPresenter.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>
#include <QuorvantisViews/recorder/CompactRecordingAction.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>
#include <QuorvantisViews/window/ProductKeyEquivalents.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

// Builds the main menu once and carries out the commands chosen in it, in the tray's menu or
// through a window's shortcuts. Each of these ends in performMenuAction(), which hands the command
// to one small method that changes the session and, for most commands, brings the main window
// forward. Titles and enabled states run the other way: session and updater changes call
// validateMenus(), which asks validateMenuItem() about the items that carry a command.
void ApplicationDelegate::setupMenu()
{
    if (m_mainMenu)
        return;
    // Decided once: the menu is never rebuilt.
    m_unplacedMainMenu = makeApplicationMainMenu(m_session->updater && m_session->updater->isAvailable());
    QMenuBar &bar = *m_unplacedMainMenu;
    m_mainMenu = &bar;
    const QList<QAction *> items = menuItems(bar.actions());
    connectMenuItems(items, *this, [this](ApplicationMenuAction action) { performMenuAction(action); },
                     [this] { validateMenus(); });
    // The item is found by its command, as its title switches between "Hide" and "Show" with the
    // sidebar.
    for (QAction *item : items) {
        if (menuActionOf(*item) == ApplicationMenuAction::toggleSidebar)
            m_sidebarMenuItem = item;
    }
    updateSidebarControls(m_session->isSidebarVisible());

    // Qt asks no one before an item's key combination fires: the items follow every change.
    auto *revalidation = new ViewRefresh(bar, [this] { validateMenus(); });
    revalidation->watch(m_session.get(), &ProductSession::changed);
    if (m_session->updater)
        revalidation->watch(m_session->updater, &ProductUpdaterCoordinator::changed);
    // Items are created enabled and with starting titles; this first pass fits them to the
    // session's present state.
    validateMenus();
}

QMenuBar *ApplicationDelegate::mainMenu() const
{
    return m_mainMenu;
}

QAction *ApplicationDelegate::sidebarMenuItem() const
{
    return m_sidebarMenuItem;
}

// Returns whether the item is to be enabled, and for the two recording items also rewrites the
// title on the way. An item that carries no command counts as enabled.
bool ApplicationDelegate::validateMenuItem(QAction &item) const
{
    const std::optional<ApplicationMenuAction> action = menuActionOf(item);
    if (!action)
        return true;
    switch (*action) {
    case ApplicationMenuAction::toggleRecording:
    case ApplicationMenuAction::pauseResumeRecording: {
        const CompactRecordingMenuActions offered = CompactRecordingAction::menuActions(
            m_session->snapshot().phase, m_session->isAccountTransitioning());
        const bool isRecord = *action == ApplicationMenuAction::toggleRecording;
        const std::optional<CompactRecordingAction> &chosen = isRecord ? offered.record : offered.pause;
        // A disabled item keeps the title of what it does when it applies.
        const CompactRecordingAction idle = isRecord ? CompactRecordingAction::start : CompactRecordingAction::pause;
        // With nothing offered, the pause item therefore reads "Pause", never "Resume", and the
        // record item reads as start.
        const CompactRecordingAction shown = chosen.value_or(idle);
        // The menu bar's items with their mnemonics, the tray's as they read.
        const bool inMainMenu = m_mainMenu && menuItems(m_mainMenu->actions()).contains(&item);
        item.setText(inMainMenu ? recordingMenuTitle(shown) : shown.menuTitle());
        return chosen.has_value();
    }
    case ApplicationMenuAction::checkForUpdates:
        // The updater may be absent, so it is tested before it is asked.
        return m_session->updater && m_session->updater->canCheck();
    default:
        return true;
    }
}

// The main menu's items lie one level down, so menuItems() collects them recursively; the tray's
// menu is flat and its own actions are enough. Either menu may be absent.
void ApplicationDelegate::validateMenus()
{
    QList<QAction *> items;
    if (m_mainMenu)
        items = menuItems(m_mainMenu->actions());
    if (m_statusMenu)
        items.append(m_statusMenu->actions());
    for (QAction *item : std::as_const(items)) {
        // Items without a command are passed over: validateMenuItem() would answer true for them
        // and so enable an Edit item that its menu had disabled for the focused control.
        if (menuActionOf(*item))
            item->setEnabled(validateMenuItem(*item));
    }
}

void ApplicationDelegate::performMenuAction(ApplicationMenuAction action)
{
    switch (action) {
    case ApplicationMenuAction::showAbout:
        return showAbout();
    case ApplicationMenuAction::checkForUpdates:
        return checkForUpdates();
    case ApplicationMenuAction::openSettings:
        return openSettings();
    case ApplicationMenuAction::quit:
        return quit();
    case ApplicationMenuAction::newRecording:
        return newRecording();
    case ApplicationMenuAction::library:
        return library();
    case ApplicationMenuAction::toggleSidebar:
        return toggleSidebar();
    case ApplicationMenuAction::toggleRecording:
        return toggleRecording();
    case ApplicationMenuAction::pauseResumeRecording:
        return pauseResumeRecording();
    case ApplicationMenuAction::openHelp:
        return openHelp();
    case ApplicationMenuAction::showApp:
        return showApp();
    }
}

// Gives `window` shortcuts of its own for the menu's key combinations. They are its children and
// go with it. They call performMenuAction() directly, past the enabled state of the menu's items,
// so a command that may not apply has to check that itself, as toggleRecording() does.
void ApplicationDelegate::bindMenuKeys(QWidget &window)
{
    for (const ProductKeyEquivalent &equivalent : productKeyEquivalents()) {
        auto *shortcut = new QShortcut(equivalent.keys, &window);
        connect(shortcut, &QShortcut::activated, this,
                [this, action = menuActionOf(equivalent.command)] { performMenuAction(action); });
    }
}

void ApplicationDelegate::showAbout()
{
    // A window already open stays; a new one carries the credits of today's date.
    if (!m_aboutDialog || !m_aboutDialog->isVisible()) {
        // The assignment destroys the earlier, closed window. The new one has no parent, so its
        // appearance is applied explicitly before it is first shown.
        m_aboutDialog = std::make_unique<AboutDialog>(QCoreApplication::applicationVersion(), m_services.views.urlOpener);
        apply(m_session->preferences().appearance, { m_aboutDialog.get() });
    }
    // For a window already open, show() changes nothing; the next two calls bring it to the front
    // and give it the focus.
    m_aboutDialog->show();
    m_aboutDialog->raise();
    m_aboutDialog->activateWindow();
}

void ApplicationDelegate::checkForUpdates()
{
    if (m_session->updater)
        m_session->updater->checkForUpdates();
}

void ApplicationDelegate::openSettings()
{
    m_session->openSettings(SettingsPage::general);
    leaveCompactAndActivate();
}

void ApplicationDelegate::quit()
{
    requestTermination();
}

void ApplicationDelegate::newRecording()
{
    m_session->setPage(ProductPage::recorder);
    leaveCompactAndActivate();
}

void ApplicationDelegate::library()
{
    m_session->setPage(ProductPage::library);
    m_session->refresh();
    leaveCompactAndActivate();
}

void ApplicationDelegate::toggleSidebar()
{
    m_session->toggleSidebar();
}

// Works out the offered actions afresh instead of relying on the item's last validation, because a
// shortcut can arrive while the item is disabled. With no record action offered, nothing happens.
void ApplicationDelegate::toggleRecording()
{
    const CompactRecordingMenuActions offered =
        CompactRecordingAction::menuActions(m_session->snapshot().phase, m_session->isAccountTransitioning());
    // perform() has already left compact mode when it opened the Transcription settings instead.
    if (offered.record && offered.record->perform(*m_session))
        leaveCompactAndActivate();
}

void ApplicationDelegate::pauseResumeRecording()
{
    const CompactRecordingMenuActions offered =
        CompactRecordingAction::menuActions(m_session->snapshot().phase, m_session->isAccountTransitioning());
    // Unlike toggleRecording(), this leaves compact mode and the active window as they are.
    if (offered.pause)
        offered.pause->perform(*m_session);
}

void ApplicationDelegate::openHelp()
{
    m_session->setProfilePresented(false);
    m_session->setPage(ProductPage::help);
    leaveCompactAndActivate();
}

void ApplicationDelegate::showApp()
{
    leaveCompactAndActivate();
}

// The shared last step of the commands that show something in the main window. Compact mode ends
// first, then the window is activated, except in the self-check, which activates none.
void ApplicationDelegate::leaveCompactAndActivate()
{
    m_session->setCompact(false);
    if (!m_options.checksUI)
        activateMainWindow();
}
