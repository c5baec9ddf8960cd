// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoftwareUpdateAdapter.h"

#include <QuorvantisProduct/model/ProductUpdateSafety.h>

namespace {
// The domain under which the coordinator's refusals reach the updater.
const auto refusalDomain = QStringLiteral("ProductUpdateError");

// Carries the kind over as the error's integer code, so renumbering ProductUpdateError::Kind
// changes the codes the updater sees.
UpdaterError refusal(const ProductUpdateError &error)
{
    return UpdaterError(refusalDomain, int(error.kind()), error.description());
}
}

// The coordinator and the configuration are set before `makeUpdater` receives this object, because
// delegate calls such as feedURLString() and admission() read them. An UpdaterError thrown here
// leaves no adapter behind, and factory() turns it into UpdaterStartFailed.
SoftwareUpdateAdapter::SoftwareUpdateAdapter(ProductUpdaterCoordinator &coordinator,
                                             ProductUpdateConfiguration configuration,
                                             const SoftwareUpdaterFactory &makeUpdater)
    : m_coordinator(&coordinator)
    , m_configuration(std::move(configuration))
{
    // The updater checks every feed and archive with the configured key before it reports them.
    m_controller = makeUpdater(*this, m_configuration.publicKeyBytes());
    // Both settings come before start(), so that no cycle begins with other values.
    m_controller->setAutomaticallyDownloadsUpdates(false);
    m_controller->setSendsSystemProfile(false);
    m_controller->start();
}

SoftwareUpdateAdapter::~SoftwareUpdateAdapter() = default;

ProductUpdaterCoordinator::BackendFactory SoftwareUpdateAdapter::factory(ProductFlavor flavor,
                                                                         std::optional<QString> bundleIdentifier,
                                                                         QVariantMap info,
                                                                         SoftwareUpdaterFactory makeUpdater)
{
    // Captures by copy, because the coordinator's constructor calls the lambda after the arguments
    // of factory() may be gone. Each call validates afresh.
    return [=](ProductUpdaterCoordinator &coordinator, bool isPreview) -> ProductUpdaterCoordinator::BackendStart {
        // Declared outside the two try blocks, which keep the outcomes apart: a refused
        // configuration ends silently, while a failed start makes the coordinator show a message.
        std::optional<ProductUpdateConfiguration> configuration;
        try {
            configuration = ProductUpdateConfiguration::validated(flavor, bundleIdentifier, info, isPreview);
        } catch (const ProductUpdateError &) {
            return ProductUpdaterCoordinator::UpdatesRefused {};
        }
        try {
            return std::make_unique<SoftwareUpdateAdapter>(coordinator, std::move(*configuration), makeUpdater);
        } catch (const UpdaterError &) {
            return ProductUpdaterCoordinator::UpdaterStartFailed {};
        }
    };
}

bool SoftwareUpdateAdapter::canStartCheck() const
{
    return m_controller->canCheckForUpdates();
}

bool SoftwareUpdateAdapter::checksAutomatically() const
{
    return m_controller->automaticallyChecksForUpdates();
}

void SoftwareUpdateAdapter::setChecksAutomatically(bool checks)
{
    m_controller->setAutomaticallyChecksForUpdates(checks);
}

void SoftwareUpdateAdapter::startUserCheck()
{
    m_controller->checkForUpdates();
}

QString SoftwareUpdateAdapter::feedURLString()
{
    // FullyEncoded gives the percent-encoded form, where the default one may show decoded
    // characters.
    return m_configuration.feedURL.toString(QUrl::FullyEncoded);
}

QSet<QString> SoftwareUpdateAdapter::allowedChannels()
{
    return {};
}

QStringList SoftwareUpdateAdapter::allowedSystemProfileKeys()
{
    // Matches setSendsSystemProfile(false) in the constructor: no profile key is offered either.
    return {};
}

std::optional<UpdaterError> SoftwareUpdateAdapter::admission() const
{
    // With the coordinator gone the answer has to be an error, since an empty optional means
    // permission.
    if (!m_coordinator)
        return refusal(ProductUpdateError(ProductUpdateError::Kind::unavailable));
    try {
        // admitUpdateCheck() reports by throwing, while the delegate answers by value, so the
        // exception is turned into a returned error here.
        m_coordinator->admitUpdateCheck();
    } catch (const ProductUpdateError &error) {
        return refusal(error);
    }
    return std::nullopt;
}

std::optional<UpdaterError> SoftwareUpdateAdapter::mayPerformUpdateCheck()
{
    return admission();
}

std::optional<UpdaterError> SoftwareUpdateAdapter::shouldProceedWithUpdate(const UpdateItem &)
{
    // Asked again although the check was admitted earlier: the session may have taken up work or
    // begun to quit since then.
    return admission();
}

void SoftwareUpdateAdapter::didFindValidUpdate(const UpdateItem &item)
{
    if (m_coordinator)
        m_coordinator->foundUpdate(item.versionString);
}

void SoftwareUpdateAdapter::didNotFindUpdate()
{
    if (m_coordinator)
        m_coordinator->clearAvailableUpdateVersion();
}

void SoftwareUpdateAdapter::userDidMakeChoice(UpdateChoice choice, const UpdateItem &)
{
    // Other choices keep the version, so the update is still shown as available.
    if (choice == UpdateChoice::skip && m_coordinator)
        m_coordinator->clearAvailableUpdateVersion();
}

bool SoftwareUpdateAdapter::shouldPostponeRelaunch(const UpdateItem &, std::function<void()> install)
{
    // Without a coordinator the installation is held back for good: `install` is released uncalled.
    if (m_coordinator)
        m_coordinator->postponeInstallation(std::move(install));
    // True even when the session is idle already: installWhenIdle() then finds it so at its first
    // look and installs without a pause, which leaves a single path to `install`.
    return true;
}

void SoftwareUpdateAdapter::didFinishUpdateCycle(const std::optional<UpdaterError> &error)
{
    // Reported for successful cycles too, since the coordinator also uses this call to drop a
    // held-back installation and admit checks again.
    if (m_coordinator)
        m_coordinator->updateCycleFinished(isFailure(error));
}

bool SoftwareUpdateAdapter::isFailure(const std::optional<UpdaterError> &error)
{
    // Domain and code must both match. The same number under another domain, such as
    // refusalDomain, still counts as a failure, and an empty optional gives false.
    return error && !(error->domain() == UpdaterError::updaterDomain && error->errorCode() == UpdaterError::noUpdateFound);
}
