// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopShellServices.h"

#include "LoopbackAuthorities.h"
#include "PortalFileChooser.h"
#include "SystemDesktopServices.h"

#include <QuorvantisCloudIntegration/connection/CloudConnectionController.h>
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/protocol/HostedProviderDiscovery.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisPlatform/linux/DesktopEntryApplicationIcons.h>
#include <QuorvantisPlatform/linux/DesktopEntryApplications.h>
#include <QuorvantisPlatform/linux/DesktopUrlOpener.h>
#include <QuorvantisPlatform/linux/InstalledBundleInfo.h>
#include <QuorvantisPlatform/linux/NewSessionLaunch.h>
#include <QuorvantisPlatform/linux/PortalDesktopSettings.h>
#include <QuorvantisPlatform/linux/PosixSpawnSandboxLauncher.h>
#include <QuorvantisPlatform/linux/SoundEffectCompletionSound.h>
#include <QuorvantisPlatform/linux/StatusNotifierTray.h>
#include <QuorvantisPlatform/linux/XdgDesktopSettingsOpener.h>
#include <QuorvantisViews/notices/ProductNoticeAnnouncer.h>
#include <QuorvantisViews/settings/FileDialogApplicationChooser.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewToolkit.h>

#include <QGuiApplication>

namespace {
// The X11 services need the X display Qt runs on; the self-check renders offscreen without one.
bool runsOnX11()
{
    // Qt names its X11 platform plugin "xcb", so "offscreen" or "wayland" gives false; the
    // clipboard then stays null and openDesktop() stops early.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
}

// Members initialise in the order the header declares them, and this list relies on it: the
// scheduler takes the address of m_context, and the palette reads m_desktopSettings, so both must
// exist first. Moving a declaration in the header can break this without any change here.
DesktopShellServices::DesktopShellServices()
    : m_desktopSettings(std::make_unique<PortalDesktopSettings>())
    , m_palette(startViewToolkit(*m_desktopSettings))
    , m_scheduler(std::make_unique<SystemScheduler>(&m_context))
    , m_urlOpener(std::make_unique<DesktopUrlOpener>())
    , m_settingsOpener(std::make_unique<XdgDesktopSettingsOpener>())
    , m_symbols(std::make_unique<TintedSymbolCache>())
    , m_applicationIcons(std::make_unique<DesktopEntryApplicationIcons>())
    , m_installedApplications(std::make_unique<DesktopEntryApplications>())
    , m_applicationChooser(std::make_unique<FileDialogApplicationChooser>())
    , m_fileChooser(std::make_unique<PortalFileChooser>())
    , m_noticeAnnouncer(std::make_unique<ProductNoticeAnnouncer>())
    , m_tray(std::make_unique<StatusNotifierTray>())
    , m_clipboard(runsOnX11() ? X11Clipboard::create() : nullptr)
    , m_completionSound(std::make_shared<SoundEffectCompletionSound>())
{
    // A plain pointer lets the lambdas below capture the scheduler without capturing this; it
    // stays valid only as long as this object lives.
    SystemScheduler *const scheduler = m_scheduler.get();
    // Read from the environment once; the account client and the provider discovery below both
    // capture this same list, so a later change to the environment reaches neither.
    const QList<QSslCertificate> authorities = loopbackAuthorities(QProcessEnvironment::systemEnvironment());
    const auto bundle = std::make_shared<InstalledBundleInfo>();
    // The raw pointers lend out what the members own, so a copy of these services must not be used
    // after this object is gone. The openDesktop callback captures this, which is one reason the
    // class cannot be copied. The workspace and engineOperations fields are left unset until
    // openDesktop() fills them.
    m_services = ShellServices {
        .scheduler = scheduler,
        .openDesktop = [this] { openDesktop(); },
        .clipboard = m_clipboard,
        .completionSound = m_completionSound,
        .bundle = bundle,
        .tray = m_tray.get(),
        .startInNewSession =
            [](const QString &program, const QStringList &arguments) {
                // Nothing more can be done about a copy that does not start: it runs at the next start.
                static_cast<void>(::startInNewSession(program, arguments));
            },
        .views = ViewContext {
            .noticeAnnouncer = m_noticeAnnouncer.get(),
            .desktopSettings = m_desktopSettings.get(),
            .urlOpener = m_urlOpener.get(),
            .settingsOpener = m_settingsOpener.get(),
            .scheduler = m_scheduler.get(),
            .symbols = m_symbols.get(),
            .applicationIcons = m_applicationIcons.get(),
            .installedApplications = m_installedApplications.get(),
            .applicationChooser = m_applicationChooser.get(),
            .fileChooser = m_fileChooser.get(),
            .includesLocalRuntime = bundle->includedLocalRuntime().has_value(),
            .helpLinks = ProductHelpLinks::ofThisBuild(),
        },
        .recognizerLauncher = std::make_shared<PosixSpawnSandboxLauncher>(),
        .loopbackAuthorities = authorities,
        .makeAccountClient = [scheduler, authorities] {
            // Each call builds a new controller, owned by whoever asked for it.
            return std::make_shared<CloudConnectionController>(CloudConnectionController::Configuration {
                .scheduler = scheduler,
                .transport = CloudHTTP::session(*scheduler, authorities),
            });
        },
        .fetchHostedProviders = [scheduler, authorities](QString apiBase) {
            return HostedProviderDiscovery::fetch(std::move(apiBase), nullptr, *scheduler, {}, authorities);
        },
    };
}

// Defined here, where the member types are complete, because the header only forward-declares them
// and unique_ptr needs the full type to delete. Destruction runs in reverse: m_services goes
// first, m_desktop before the clipboard, and m_context last.
DesktopShellServices::~DesktopShellServices() = default;

// Changes m_services in place, so a holder of the reference from services() sees the new fields,
// while a copy taken earlier does not.
void DesktopShellServices::openDesktop()
{
    // The flag is set before any work, so a first call that finds no clipboard also counts, and
    // later calls do not try again.
    if (std::exchange(m_isDesktopOpen, true))
        return;
    // The completion sound loads the media module, Qt Multimedia and the sound server's client: on a
    // turn of its own, so that the recording shortcut's grabs, made after this, do not wait for it.
    QMetaObject::invokeMethod(&m_context, [sound = m_completionSound] { sound->prepare(); }, Qt::QueuedConnection);
    // The sound is already queued by now, so it is prepared even without a clipboard.
    if (!m_clipboard)
        return;
    m_desktop = std::make_unique<SystemDesktopServices>(m_clipboard);
    m_services.workspace = m_desktop->workspace.get();
    // With a workspace but no display, engineOperations stays as the constructor left it.
    if (m_desktop->hasDisplay())
        m_services.engineOperations = m_desktop->engineOperations();
}
