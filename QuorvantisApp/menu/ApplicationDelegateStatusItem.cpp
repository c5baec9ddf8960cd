// SPDX-License-Identifier: GPL-3.0-or-later
// The application delegate's tray item: its menu and its indicator of the recorder.
#include "ApplicationMenus.h"

#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisPlatform/desktop/SystemTray.h>
#include <QuorvantisPlatform/symbols/SymbolTable.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

void ApplicationDelegate::updateStatusItem(bool show)
{
    const bool shows = show && !m_options.checksUI && m_services.tray && m_services.tray->isAvailable();
    if (!shows) {
        m_statusItem.reset();
        m_statusMenu.reset();
        return;
    }
    if (m_statusItem)
        return;

    m_statusMenu = makeStatusItemMenu();
    connectMenuItems(m_statusMenu->actions(), *this, [this](ApplicationMenuAction action) { performMenuAction(action); },
                     [this] { validateMenus(); });
    connect(m_statusMenu.get(), &QMenu::aboutToShow, this, &ApplicationDelegate::validateMenus);

    m_statusItem = std::make_unique<QSystemTrayIcon>();
    m_statusItem->setContextMenu(m_statusMenu.get());
    connect(m_session.get(), &ProductSession::snapshotChanged, m_statusItem.get(),
            [this](const SessionSnapshot &snapshot) { showStatusIndicator(snapshot); });
    m_statusIndicator = {};
    showStatusIndicator(m_session->snapshot());
    validateMenus();
    m_statusItem->show();
}

void ApplicationDelegate::followTray()
{
    if (!m_services.tray)
        return;
    connect(m_services.tray, &SystemTray::changed, this, [this] {
        // An item shown in a tray that went, or was replaced, is gone with it.
        m_statusItem.reset();
        m_statusMenu.reset();
        updateStatusItem(m_session->preferences().showMenuBar);
    });
}

void ApplicationDelegate::showStatusIndicator(const SessionSnapshot &snapshot)
{
    StatusIndicator indicator = StatusIndicator::of(snapshot);
    if (!m_statusItem || indicator == m_statusIndicator)
        return;
    // A new icon is sent to the tray anew: only when the symbol changes, not every second.
    if (indicator.symbol != m_statusIndicator.symbol)
        m_statusItem->setIcon(symbolIcon(indicator.symbol));
    m_statusItem->setToolTip(indicator.toolTip());
    m_statusIndicator = std::move(indicator);
}
