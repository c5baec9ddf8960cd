// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationUpdateBackend.h"

#include <QuorvantisPlatform/BundleInfo.h>
#include <QuorvantisPlatform/update/FeedUpdater.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/update/SoftwareUpdateAdapter.h>

#include <QGuiApplication>

#include <unistd.h>

namespace {
// The build's update keys, as the configuration reads them; absent keys are left out.
QVariantMap updateInformation(const BundleInfo *bundle)
{
    QVariantMap info;
    if (!bundle)
        return info;
    for (const char *key : { BundleInfo::kUpdateFeedURLKey, BundleInfo::kUpdatePublicKeyKey })
        if (const std::optional<QString> value = bundle->informationString(QLatin1String(key)))
            info.insert(QLatin1String(key), *value);
    return info;
}
}

ProductUpdaterCoordinator::BackendFactory applicationUpdateBackend(const BundleInfo *bundle, Scheduler &scheduler,
                                                                   UpdateUserDriver &userDriver,
                                                                   QList<QSslCertificate> loopbackAuthorities,
                                                                   std::function<void(const QString &)> relaunch)
{
    // An unset desktop file name is passed on as no identifier at all, not as an empty string.
    const QString desktopFileName = QGuiApplication::desktopFileName();
    const std::optional<QString> bundleIdentifier =
        desktopFileName.isEmpty() ? std::nullopt : std::optional<QString>(desktopFileName);
    // The factory below keeps these two addresses, not copies, and can run after this function has
    // returned, so both objects must still exist whenever it makes an updater.
    Scheduler *updaterScheduler = &scheduler;
    UpdateUserDriver *driver = &userDriver;
    // The bundle is read here, while the arguments are built: the lambda does not hold it, so the
    // bundle need not outlive this call.
    return SoftwareUpdateAdapter::factory(
        ProductIdentity::flavor, bundleIdentifier, updateInformation(bundle),
        [updaterScheduler, driver, loopbackAuthorities = std::move(loopbackAuthorities),
         relaunch = std::move(relaunch)](SoftwareUpdaterDelegate &delegate, const QByteArray &publicKey) {
            // The authorities and the relaunch handler are copied out of the lambda, not moved, so
            // a second call would still find them. The environment is read at this point too, when
            // an updater is made; with APPIMAGE unset the copy path is empty.
            return std::make_unique<FeedUpdater>(
                FeedUpdater::Configuration {
                    .scheduler = updaterScheduler,
                    .stateDirectory = ProductIdentity::stateDirectory(),
                    .runningVersion = QVersionNumber::fromString(QStringLiteral(QUORVANTIS_VERSION)),
                    .copyPath = qEnvironmentVariable("APPIMAGE"),
                    .user = ::getuid(),
                    .userDriver = driver,
                    .loopbackAuthorities = loopbackAuthorities,
                    .relaunch = relaunch,
                },
                delegate, publicKey);
        });
}
