// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ShellServices.h"

#include <QObject>

#include <memory>

class ApplicationPalette;
class DesktopEntryApplicationIcons;
class DesktopEntryApplications;
class DesktopUrlOpener;
class FileDialogApplicationChooser;
class PortalDesktopSettings;
class PortalFileChooser;
class ProductNoticeAnnouncer;
class SoundEffectCompletionSound;
class StatusNotifierTray;
class SystemScheduler;
struct SystemDesktopServices;
class TintedSymbolCache;
class X11Clipboard;
class XdgDesktopSettingsOpener;

// The shell's services on the running desktop, made once on the main thread after the
// QApplication and before any widget: the desktop's settings with the application palette kept in
// their colour scheme, the scheduler, the URL and settings openers, the installed applications,
// the application and file choosers, the notice announcer, the tray, the clipboard (on Qt's own
// display connection), the recognizer's sandbox launcher, the hosted account client's maker and
// the installed bundle. The desktop services the engines record and deliver with (absent without a
// display) and the completion sound open later, in `ShellServices::openDesktop`, which the
// delegate calls once the main window is on screen.
class DesktopShellServices final {
public:
    DesktopShellServices();
    ~DesktopShellServices();

    DesktopShellServices(const DesktopShellServices &) = delete;
    DesktopShellServices &operator=(const DesktopShellServices &) = delete;

    const ShellServices &services() const { return m_services; }

private:
    void openDesktop();

    QObject m_context;
    std::unique_ptr<PortalDesktopSettings> m_desktopSettings;
    std::unique_ptr<ApplicationPalette> m_palette;
    std::unique_ptr<SystemScheduler> m_scheduler;
    std::unique_ptr<DesktopUrlOpener> m_urlOpener;
    std::unique_ptr<XdgDesktopSettingsOpener> m_settingsOpener;
    std::unique_ptr<TintedSymbolCache> m_symbols;
    std::unique_ptr<DesktopEntryApplicationIcons> m_applicationIcons;
    std::unique_ptr<DesktopEntryApplications> m_installedApplications;
    std::unique_ptr<FileDialogApplicationChooser> m_applicationChooser;
    std::unique_ptr<PortalFileChooser> m_fileChooser;
    std::unique_ptr<ProductNoticeAnnouncer> m_noticeAnnouncer;
    std::unique_ptr<StatusNotifierTray> m_tray;
    std::shared_ptr<X11Clipboard> m_clipboard;
    std::shared_ptr<SoundEffectCompletionSound> m_completionSound;
    std::unique_ptr<SystemDesktopServices> m_desktop;
    bool m_isDesktopOpen = false;
    ShellServices m_services;
};
