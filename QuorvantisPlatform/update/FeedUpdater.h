// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SoftwareUpdater.h"
#include "UpdateInstaller.h"
#include "UpdateItem.h"
#include "UpdateUserDriver.h"
#include "UpdaterError.h"
#include "UpdaterSettings.h"

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/network/HttpClient.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QVersionNumber>

#include <chrono>
#include <functional>
#include <optional>

class SoftwareUpdaterDelegate;

// The application's updater: reads the signed update feed over https, offers the newest release
// above the running version through the user driver, and keeps its scheduled-check setting and a
// skipped version in updater.json. Nothing is read from a feed whose detached signature (at the
// feed's address + ".sig") does not verify with the configured key. A release the user chose to
// install is asked about (shouldProceedWithUpdate) before its download and again right before it
// replaces the copy (UpdateInstaller); the relaunch then waits for the delegate
// (shouldPostponeRelaunch). Only a copy that can replace itself starts (checkReplaceableCopy).
// Main thread only.
class FeedUpdater final : public QObject, public SoftwareUpdater {
    Q_OBJECT

public:
    struct Configuration {
        // Runs the checks and the requests' time limits; outlives the updater.
        Scheduler *scheduler = nullptr;
        // Where updater.json is kept.
        QString stateDirectory;
        QVersionNumber runningVersion;
        // The file of the running copy ($APPIMAGE) and its owner, the user.
        QString copyPath;
        uid_t user = 0;
        // Asks the user about a found update; none dismisses it. Outlives the updater.
        UpdateUserDriver *userDriver = nullptr;
        // Authorities trusted besides the system's for a feed or an archive on this computer (a
        // loopback host, isLoopbackHost) only: a test service's. Any other host has the system's
        // alone.
        QList<QSslCertificate> loopbackAuthorities;
        // Once an installed update may relaunch: asks the application to quit and, once it is
        // terminating, to start the new copy at the path given. A refused quit leaves the new copy
        // for the next start. Unset, the new copy only waits for the next start.
        std::function<void(const QString &copyPath)> relaunch;
    };

    static constexpr std::chrono::minutes firstCheckDelay { 1 };
    static constexpr std::chrono::hours checkInterval { 24 };
    static constexpr std::chrono::seconds requestTimeout { 60 };
    // An archive's download as a whole; it may go no longer than requestTimeout without data.
    static constexpr std::chrono::hours archiveTimeout { 1 };
    static constexpr qint64 maximumFeedBytes = 1024 * 1024;
    static constexpr qint64 maximumSignatureBytes = 4 * 1024;
    static constexpr int maximumRedirects = 5;

    // The redirect rule of one request: https targets only, at most maximumRedirects of them.
    static std::function<bool(const QUrl &)> redirectRule();

    // `publicKey`: the 32 raw bytes of the Ed25519 key. `delegate` outlives the updater.
    FeedUpdater(Configuration configuration, SoftwareUpdaterDelegate &delegate, QByteArray publicKey);
    ~FeedUpdater() override;

    // The updater never downloads without the user and sends no profile; both are accepted as off.
    void setAutomaticallyDownloadsUpdates(bool) override { }
    void setSendsSystemProfile(bool) override { }
    void start() override;
    bool canCheckForUpdates() const override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool checks) override;
    void checkForUpdates() override;

private:
    enum class Trigger { user, schedule };

    void beginCycle(Trigger trigger);
    void scheduleCheck(std::chrono::nanoseconds delay);
    void runScheduledCheck();
    // Offers `found` (or reports none) once the feed was read.
    void conclude(Trigger trigger, const std::optional<UpdateItem> &found);
    void answer(UpdateChoice choice, const UpdateItem &item);
    // The archive is in place: the relaunch waits for the delegate's go-ahead.
    void installed(const UpdateItem &item);
    void relaunch();
    void finish(const std::optional<UpdaterError> &error);
    void saveSettings();
    HttpRequest requestFor(const QUrl &url, qint64 maximumBytes) const;
    static QCoro::Task<void> readFeed(QPointer<FeedUpdater> updater, Trigger trigger);
    static QCoro::Task<void> install(QPointer<FeedUpdater> updater, UpdateItem item);

    Configuration m_configuration;
    SoftwareUpdaterDelegate &m_delegate;
    const QByteArray m_publicKey;
    HttpClient m_client;
    UpdateInstaller m_installer;
    UpdaterSettings m_settings;
    bool m_started = false;
    bool m_cycleRunning = false;
    ScheduledTimer m_scheduledCheck;
};
