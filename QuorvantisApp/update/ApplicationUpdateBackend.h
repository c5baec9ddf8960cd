// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>

#include <QList>
#include <QSslCertificate>

class BundleInfo;
class Scheduler;
class UpdateUserDriver;

// The update coordinator's backend in the application: the adapter over our feed updater, when
// `bundle` carries a valid update configuration for this build and the copy running is one that
// can replace itself ($APPIMAGE). The updater keeps its settings in the state folder, runs on
// `scheduler`, asks `userDriver` about what it finds (both outlive the coordinator), trusts
// `loopbackAuthorities` for a feed on this computer only and hands an installed update's relaunch
// to `relaunch` (FeedUpdater::Configuration). A null `bundle` carries no configuration.
ProductUpdaterCoordinator::BackendFactory applicationUpdateBackend(const BundleInfo *bundle, Scheduler &scheduler,
                                                                   UpdateUserDriver &userDriver,
                                                                   QList<QSslCertificate> loopbackAuthorities,
                                                                   std::function<void(const QString &)> relaunch);
