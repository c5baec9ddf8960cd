// SPDX-License-Identifier: GPL-3.0-or-later
// The delegate's answers to the application's lifecycle: quitting, closing windows, a second
// launch, opened URLs and activation.
#include "ApplicationDelegate.h"
#include "InstanceDirectory.h"

#include <QuorvantisApp/shortcut/RecordingShortcutController.h>
#include <QuorvantisApp/window/CompactRecordingPanel.h>
#include <QuorvantisApp/window/RecordingWindowPresenter.h>
#include <QuorvantisControlIntegration/server/LocalControlServer.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/desktop/SystemTray.h>
#include <QuorvantisPlatform/linux/OpenedUrlListener.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QSessionManager>

#include <utility>

void ApplicationDelegate::requestTerminationOnceSettled()
{
    if (m_isSignalledTerminationWaiting)
        return;
    if (m_session)
        m_session->releaseWaitsForTermination();
    if (isOnlyWaitingForKeyring()) {
        terminate();
        return;
    }
    if (!isSettlingBackgroundWork()) {
        requestTermination();
        return;
    }
    m_isSignalledTerminationWaiting = true;
    const Clock &clock = m_services.scheduler->clock();
    const Deadline deadline(clock, clock.now() + kSignalledTerminationWait);
    launch(this, [self = QPointer<ApplicationDelegate>(this), deadline]() -> QCoro::Task<void> {
        while (self && self->isSettlingBackgroundWork() && !self->isOnlyWaitingForKeyring() && !deadline.hasExpired()) {
            QCoro::Task<void> waiting = self->m_services.scheduler->sleep(kSignalledTerminationRecheck);
            co_await std::move(waiting);
        }
        if (!self)
            co_return;
        self->m_isSignalledTerminationWaiting = false;
        if (self->isOnlyWaitingForKeyring())
            self->terminate();
        else
            self->requestTermination();
    });
}

bool ApplicationDelegate::isSettlingBackgroundWork() const
{
    return m_session && !m_session->snapshot().isBusy() && !m_session->isIdleForApplicationTermination();
}

bool ApplicationDelegate::isOnlyWaitingForKeyring() const
{
    return m_session && !m_session->snapshot().isBusy() && m_session->isWaitingForKeyring();
}

TerminationReply ApplicationDelegate::requestTermination()
{
    if (isOnlyWaitingForKeyring()) {
        terminate();
        return TerminationReply::now;
    }
    const QPointer<ApplicationDelegate> self(this);
    const TerminationReply reply = applicationShouldTerminate([self](bool quits) {
        if (!self)
            return;
        if (quits)
            self->terminate();
        else
            self->m_relaunchPath.clear();
    });
    if (reply == TerminationReply::now)
        terminate();
    return reply;
}

void ApplicationDelegate::commitDataRequested(const std::function<void()> &cancelLogout)
{
    // A quit that waits for work in flight is kept, and happens once that work is done; the logout
    // meanwhile would end the work, so it is called off.
    if (requestTermination() == TerminationReply::cancel || isTerminationWaiting())
        cancelLogout();
}

bool ApplicationDelegate::isTerminationWaiting() const
{
    return m_session && m_session->updater && m_session->updater->isTerminationWaiting();
}

TerminationReply ApplicationDelegate::applicationShouldTerminate(std::function<void(bool)> reply)
{
    if (!m_session || m_session->isPreview() || !m_session->updater)
        return TerminationReply::now;
    return m_session->updater->requestTermination(std::move(reply));
}

void ApplicationDelegate::terminate()
{
    if (m_hasTerminated)
        return;
    applicationWillTerminate();
    startRelaunch();
    QCoreApplication::exit(0);
}

void ApplicationDelegate::relaunchAfterTermination(const QString &copyPath)
{
    if (m_hasTerminated)
        return;
    m_relaunchPath = copyPath;
    if (requestTermination() == TerminationReply::cancel)
        m_relaunchPath.clear();
}

void ApplicationDelegate::startRelaunch()
{
    const QString program = std::exchange(m_relaunchPath, QString());
    if (!program.isEmpty() && m_services.startInNewSession)
        m_services.startInNewSession(program, {});
}

void ApplicationDelegate::applicationWillTerminate()
{
    if (std::exchange(m_hasTerminated, true))
        return;
    if (m_recordingShortcut)
        m_recordingShortcut->shutdown();
    if (m_controlServer)
        m_controlServer->stop();
    if (m_openedUrls)
        m_openedUrls->stop();
    // The vault's thread, which may wait on the keyring's unlock prompt, ends before the process
    // does; the prompt is left to the user, since the keyring does not survive its Dismiss.
    if (m_cloud)
        m_cloud->closeVault();
}

bool ApplicationDelegate::windowShouldClose()
{
    if (m_session && m_session->snapshot().isBusy()) {
        m_session->setCompact(true);
        return false;
    }
    return true;
}

bool ApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    if (!m_session)
        return true;
    if (isKeptOpenByTray())
        return false;
    return m_session->isIdleForApplicationTermination();
}

bool ApplicationDelegate::isKeptOpenByTray() const
{
    // Without a tray the item cannot show, and an application with its window closed would run on
    // with nothing on screen.
    return m_session && m_session->preferences().showMenuBar && m_services.tray && m_services.tray->isAvailable();
}

void ApplicationDelegate::lastWindowClosed()
{
    if (m_hasTerminated)
        return;
    // A window closed while the launch still reads the Library (or other short work runs) quits
    // once that work is done; without a tray nothing would be left to quit from.
    if (applicationShouldTerminateAfterLastWindowClosed())
        requestTermination();
    else if (!isKeptOpenByTray() && isSettlingBackgroundWork())
        requestTerminationOnceSettled();
}

bool ApplicationDelegate::applicationShouldHandleReopen()
{
    if (m_options.checksUI || !m_window || !m_session)
        return false;
    if (restoreCompactRecording())
        return false;
    m_session->setCompact(false);
    activateMainWindow();
    return false;
}

void ApplicationDelegate::applicationOpenURLs(const QList<QUrl> &urls)
{
    if (!receiveOpenedURL || !m_session)
        return;
    for (const QUrl &url : urls) {
        if (!receiveOpenedURL(url))
            continue;
        m_session->setCompact(false);
        activateMainWindow();
        return;
    }
}

void ApplicationDelegate::applicationDidBecomeActive()
{
    if (restoreCompactRecording())
        compactPanel().activateWindow();
}

void ApplicationDelegate::activateMainWindow()
{
    if (m_windowPresenter)
        m_windowPresenter->setCompact(false);
}

void ApplicationDelegate::installApplicationCallbacks()
{
    // Quitting is the delegate's to decide, never Qt's when a window closes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, &ApplicationDelegate::lastWindowClosed);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager &manager) { commitDataRequested([&manager] { manager.cancel(); }); });
}

void ApplicationDelegate::listenForOpenedUrls()
{
    m_openedUrls = std::make_unique<OpenedUrlListener>(*m_services.scheduler);
    const QPointer<ApplicationDelegate> self(this);
    // Without the socket (an unusable folder) the application runs on; a later launch then waits
    // for it in vain and ends, since this process holds the state folder.
    m_openedUrls->listen(instanceDirectory(), [self](const QStringList &urls) {
        if (!self || self->m_hasTerminated)
            return;
        if (urls.isEmpty())
            self->applicationShouldHandleReopen();
        else
            self->applicationOpenURLs(QUrl::fromStringList(urls));
    });
}
