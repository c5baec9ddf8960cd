// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductUpdateConfiguration.h"
#include "ProductUpdaterBackend.h"
#include "ProductUpdaterCoordinator.h"

#include <QuorvantisPlatform/update/SoftwareUpdater.h>
#include <QuorvantisPlatform/update/SoftwareUpdaterDelegate.h>

#include <QPointer>

#include <memory>

// The coordinator's backend over the application's updater, and the updater's delegate: it asks
// the coordinator whether a check or an installation may go ahead and tells it what was found and
// how a cycle ended. It holds the coordinator weakly; the coordinator owns it, and it owns the
// updater. Main thread only.
class SoftwareUpdateAdapter final : public ProductUpdaterBackend, public SoftwareUpdaterDelegate {
public:
    // Makes the updater with `makeUpdater` over the configured key, turns automatic downloads and
    // the system profile off and starts it. Throws the updater's UpdaterError when it cannot start.
    SoftwareUpdateAdapter(ProductUpdaterCoordinator &coordinator, ProductUpdateConfiguration configuration,
                          const SoftwareUpdaterFactory &makeUpdater);
    ~SoftwareUpdateAdapter() override;

    // The coordinator's factory: validates the build's configuration (`info`, `bundleIdentifier`,
    // `flavor`) and starts the adapter, answering UpdatesRefused for an invalid configuration and
    // UpdaterStartFailed when the updater cannot start.
    static ProductUpdaterCoordinator::BackendFactory factory(ProductFlavor flavor, std::optional<QString> bundleIdentifier,
                                                             QVariantMap info, SoftwareUpdaterFactory makeUpdater);

    // ---- ProductUpdaterBackend
    bool canStartCheck() const override;
    bool checksAutomatically() const override;
    void setChecksAutomatically(bool checks) override;
    void startUserCheck() override;

    // ---- SoftwareUpdaterDelegate
    QString feedURLString() override;
    QSet<QString> allowedChannels() override;
    QStringList allowedSystemProfileKeys() override;
    std::optional<UpdaterError> mayPerformUpdateCheck() override;
    std::optional<UpdaterError> shouldProceedWithUpdate(const UpdateItem &item) override;
    void didFindValidUpdate(const UpdateItem &item) override;
    void didNotFindUpdate() override;
    void userDidMakeChoice(UpdateChoice choice, const UpdateItem &item) override;
    bool shouldPostponeRelaunch(const UpdateItem &item, std::function<void()> install) override;
    void didFinishUpdateCycle(const std::optional<UpdaterError> &error) override;

    // A cycle that ended with `error` failed, unless there was none or it is the updater's own
    // "no update found".
    static bool isFailure(const std::optional<UpdaterError> &error);

private:
    // Nothing when the coordinator admits the check, else why not.
    std::optional<UpdaterError> admission() const;

    QPointer<ProductUpdaterCoordinator> m_coordinator;
    const ProductUpdateConfiguration m_configuration;
    std::unique_ptr<SoftwareUpdater> m_controller;
};
