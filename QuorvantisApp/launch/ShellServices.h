// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/engine/RecordingEngineOperations.h>
#include <QuorvantisProduct/hosted/HostedProviderCatalogStore.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ApplicationWorkspace;
class BundleInfo;
class Clipboard;
class CompletionSound;
class HostedAccountClient;
class SandboxedProcessLauncher;
class Scheduler;
class SystemTray;

// What the application shell takes from the desktop, handed to the ApplicationDelegate when it is
// made: the real desktop's in the application (DesktopShellServices), fakes in tests. Everything
// outlives the delegate.
struct ShellServices {
    // The main thread's scheduler: the session's timers and waits, the control server's retries.
    Scheduler *scheduler = nullptr;
    // Opens what the main window does not need to be drawn: the desktop services the engines record
    // and deliver with (the X display's connections, XInput and XRes, the key poster, the
    // accessibility bus, window titles, the screen lock) and the completion sound, and fills in
    // `workspace` and `engineOperations`. The delegate calls it once its main window is on screen,
    // or before then when one of them is first needed; again, it does nothing. Null: everything is
    // there from the start.
    std::function<void()> openDesktop {};
    // The applications in front, followed by the paste-target tracker; null without a display, and
    // until `openDesktop` ran.
    ApplicationWorkspace *workspace = nullptr;
    // Where the session copies text; null copies nothing.
    std::shared_ptr<Clipboard> clipboard {};
    // The sound at the end of a delivery; null plays nothing.
    std::shared_ptr<CompletionSound> completionSound {};
    // The installed application's data folder and build keys (the included recognizer).
    std::shared_ptr<const BundleInfo> bundle {};
    // The desktop's tray, which the menu-bar item is shown in while it is there; null: none.
    SystemTray *tray = nullptr;
    // Starts an installed update's new copy once the application is terminating: the program
    // detached, in a session of its own, with these arguments. Null starts nothing.
    std::function<void(const QString &program, const QStringList &arguments)> startInNewSession {};
    // The views' services, without a notice session: the root view adds its session.
    ViewContext views {};
    // What the Library's engines record and deliver with; empty operations without a display, and
    // until `openDesktop` ran.
    RecordingEngineOperations engineOperations {};
    // Runs the local recognizer in its sandbox.
    std::shared_ptr<SandboxedProcessLauncher> recognizerLauncher {};
    // The certificate authorities trusted besides the system's for a hosted service on this
    // computer (a loopback host) only, by every hosted component the shell makes and by the
    // updater; none by default.
    QList<QSslCertificate> loopbackAuthorities {};
    // Makes the process's one hosted account client when the account wiring starts; none leaves
    // the shell without hosted accounts.
    std::function<std::shared_ptr<HostedAccountClient>()> makeAccountClient {};
    // Fetches the hosted models an API base offers, over the network, for the session's catalog.
    HostedProviderCatalogStore::Loader fetchHostedProviders {};
};
