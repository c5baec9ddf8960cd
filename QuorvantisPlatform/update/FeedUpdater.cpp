// SPDX-License-Identifier: GPL-3.0-or-later
#include "FeedUpdater.h"

#include "Ed25519Signature.h"
#include "ReplaceableCopy.h"
#include "SoftwareUpdaterDelegate.h"
#include "UpdateFeed.h"
#include "UpdateUserDriver.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisPlatform/network/LoopbackHost.h>

#include <memory>

namespace {
// Runs update cycles, one at a time: read the signed feed, pick an item, ask the user, install it
// and relaunch. A cycle starts from the schedule or from the user, passes from readFeed() through
// conclude(), answer() and install() to installed(), and ends in finish(), which reports to the
// delegate. m_cycleRunning is set for all that time, including the wait for the user's answer, and
// keeps a second cycle from starting. Work that outlives a call holds a QPointer to the updater
// and tests it after each wait, since the updater may be destroyed meanwhile. start() must come
// before any check.
UpdaterError cycleFailure(const QString &description)
{
    return UpdaterError::ofUpdater(UpdaterError::failed, description);
}

const auto feedUnreachable = QStringLiteral("The update feed could not be reached.");
const auto feedNotSigned = QStringLiteral("The update feed is not signed with the key of this copy.");
const auto noUpdate = QStringLiteral("Quorvantis is up to date.");
}

// The client and the installer are built from the members, as the parameters have been moved from
// by then. This needs m_configuration and m_publicKey to be declared before them, and m_client
// before m_installer.
FeedUpdater::FeedUpdater(Configuration configuration, SoftwareUpdaterDelegate &delegate, QByteArray publicKey)
    : m_configuration(std::move(configuration))
    , m_delegate(delegate)
    , m_publicKey(std::move(publicKey))
    , m_client(*m_configuration.scheduler)
    , m_installer(m_client, m_configuration.copyPath, m_publicKey)
{
}

FeedUpdater::~FeedUpdater() = default;

void FeedUpdater::start()
{
    // If this throws, m_started stays false: no check is scheduled and checkForUpdates() does
    // nothing.
    checkReplaceableCopy(m_configuration.copyPath, m_configuration.user);
    m_settings = UpdaterSettings::load(m_configuration.stateDirectory);
    m_started = true;
    if (m_settings.checksAutomatically)
        scheduleCheck(firstCheckDelay);
}

bool FeedUpdater::canCheckForUpdates() const
{
    return m_started && !m_cycleRunning;
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    return m_settings.checksAutomatically;
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool checks)
{
    if (checks == m_settings.checksAutomatically)
        return;
    m_settings.checksAutomatically = checks;
    saveSettings();
    // Before start() the choice is only saved; start() loads the settings and does the scheduling.
    if (!m_started)
        return;
    if (checks)
        scheduleCheck(firstCheckDelay);
    else
        m_scheduledCheck.cancel();
}

void FeedUpdater::checkForUpdates()
{
    if (canCheckForUpdates())
        beginCycle(Trigger::user);
}

void FeedUpdater::scheduleCheck(std::chrono::nanoseconds delay)
{
    m_scheduledCheck = m_configuration.scheduler->schedule(delay, [updater = QPointer(this)] {
        if (updater)
            updater->runScheduledCheck();
    });
}

void FeedUpdater::runScheduledCheck()
{
    // The next check is scheduled first, so the chain goes on even when this one is refused, fails
    // or is skipped because a cycle is still running.
    scheduleCheck(checkInterval);
    if (!m_cycleRunning)
        beginCycle(Trigger::schedule);
}

void FeedUpdater::beginCycle(Trigger trigger)
{
    if (std::optional<UpdaterError> refusal = m_delegate.mayPerformUpdateCheck()) {
        // A refused scheduled check is no cycle: it is tried again at the next time.
        if (trigger == Trigger::user)
            m_delegate.didFinishUpdateCycle(refusal);
        return;
    }
    m_cycleRunning = true;
    // The lambda only passes its captures on as arguments. A coroutine keeps copies of its
    // by-value parameters, while the captures of a coroutine lambda would go with the lambda.
    launch(this, [updater = QPointer(this), trigger] { return readFeed(updater, trigger); });
}

std::function<bool(const QUrl &)> FeedUpdater::redirectRule()
{
    // The count is shared, so copies of the returned function still count together. Each request
    // gets a rule of its own and starts from 0; a target other than https is refused whatever the
    // count.
    return [redirects = std::make_shared<int>(0)](const QUrl &target) {
        return target.scheme() == QLatin1String("https") && ++*redirects <= maximumRedirects;
    };
}

HttpRequest FeedUpdater::requestFor(const QUrl &url, qint64 maximumBytes) const
{
    HttpRequest request;
    request.url = url;
    request.timeout = requestTimeout;
    request.maximumReplyBytes = maximumBytes;
    request.refusesDeclaredOversize = true;
    request.allowsRedirect = redirectRule();
    if (isLoopbackHost(url))
        request.extraCertificateAuthorities = m_configuration.loopbackAuthorities;
    return request;
}

QCoro::Task<void> FeedUpdater::readFeed(QPointer<FeedUpdater> updater, Trigger trigger)
{
    std::optional<UpdateItem> found;
    try {
        const QUrl feedURL(updater->m_delegate.feedURLString(), QUrl::StrictMode);
        const QSet<QString> channels = updater->m_delegate.allowedChannels();
        // Asked as every cycle asks it; no profile is ever sent.
        static_cast<void>(updater->m_delegate.allowedSystemProfileKeys());
        // An address that strict parsing rejects has an empty scheme and so ends here too.
        if (feedURL.scheme() != QLatin1String("https"))
            throw cycleFailure(feedUnreachable);
        // The feed has neither query nor fragment: the signature's address is the feed's + ".sig".
        const QUrl signatureURL(feedURL.toString(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::StrictMode);

        QCoro::Task<HttpReply> signatureReading =
            updater->m_client.send(updater->requestFor(signatureURL, maximumSignatureBytes));
        const HttpReply signature = co_await std::move(signatureReading);
        // The updater may have been destroyed during the wait. There is then nobody to report to,
        // and no member may be touched.
        if (!updater)
            co_return;
        QCoro::Task<HttpReply> feedReading = updater->m_client.send(updater->requestFor(feedURL, maximumFeedBytes));
        const HttpReply feed = co_await std::move(feedReading);
        if (!updater)
            co_return;
        if (signature.status != 200 || feed.status != 200)
            throw cycleFailure(feedUnreachable);

        // Decoding stops at any character outside Base64, so the line end of the signature file is
        // trimmed off first.
        const auto signatureBytes = QByteArray::fromBase64Encoding(signature.body.trimmed(),
                                                                   QByteArray::AbortOnBase64DecodingErrors);
        if (!signatureBytes || !isValidEd25519Signature(updater->m_publicKey, feed.body, signatureBytes.decoded))
            throw cycleFailure(feedNotSigned);
        // Parsing comes after the signature check, which covers the body byte for byte, so an
        // unsigned feed never reaches the parser.
        found = UpdateFeed::newest(UpdateFeed::parse(feed.body), updater->m_configuration.runningVersion, channels);
    } catch (const CancellationError &) {
        co_return;
    } catch (const UpdaterError &error) {
        if (updater)
            updater->finish(error);
        co_return;
    } catch (const HttpTransferError &) {
        if (updater)
            updater->finish(cycleFailure(feedUnreachable));
        co_return;
    }
    if (updater)
        updater->conclude(trigger, found);
}

void FeedUpdater::conclude(Trigger trigger, const std::optional<UpdateItem> &found)
{
    // A version the user skipped is offered again only when the user asks.
    if (!found || (trigger == Trigger::schedule && m_settings.skippedVersion == found->versionString)) {
        m_delegate.didNotFindUpdate();
        finish(UpdaterError::ofUpdater(UpdaterError::noUpdateFound, noUpdate));
        return;
    }
    m_delegate.didFindValidUpdate(*found);
    // Without a user driver nobody can answer, so the update is dismissed at once and the cycle
    // ends.
    if (!m_configuration.userDriver) {
        answer(UpdateChoice::dismiss, *found);
        return;
    }
    m_configuration.userDriver->showUpdateFound(*found, [updater = QPointer(this), item = *found](UpdateChoice choice) {
        if (updater)
            updater->answer(choice, item);
    });
}

void FeedUpdater::answer(UpdateChoice choice, const UpdateItem &item)
{
    m_delegate.userDidMakeChoice(choice, item);
    switch (choice) {
    case UpdateChoice::skip:
        // Only one version is remembered: skipping another replaces it.
        m_settings.skippedVersion = item.versionString;
        saveSettings();
        finish(std::nullopt);
        return;
    case UpdateChoice::dismiss:
        finish(std::nullopt);
        return;
    case UpdateChoice::install:
        if (std::optional<UpdaterError> refusal = m_delegate.shouldProceedWithUpdate(item)) {
            finish(refusal);
            return;
        }
        launch(this, [updater = QPointer(this), item] { return install(updater, item); });
        return;
    }
}

QCoro::Task<void> FeedUpdater::install(QPointer<FeedUpdater> updater, UpdateItem item)
{
    try {
        // The size the feed gives for the archive is the limit of the reply.
        HttpRequest request = updater->requestFor(item.archiveURL, item.length);
        request.timeout = archiveTimeout;
        request.idleTimeout = requestTimeout;
        // Nothing replaces the copy while the delegate would not let a found update go ahead now.
        UpdateInstaller::ReplacementQuestion mayReplace = [updater, item]() -> std::optional<UpdaterError> {
            // Throws instead of returning no refusal, which would mean that the replacement may go
            // ahead.
            if (!updater)
                throw CancellationError();
            return updater->m_delegate.shouldProceedWithUpdate(item);
        };
        QCoro::Task<void> installing = updater->m_installer.install(std::move(request), item, std::move(mayReplace));
        co_await std::move(installing);
    } catch (const CancellationError &) {
        co_return;
    } catch (const UpdaterError &error) {
        if (updater)
            updater->finish(error);
        co_return;
    }
    if (updater)
        updater->installed(item);
}

void FeedUpdater::installed(const UpdateItem &item)
{
    // When the delegate postpones, the cycle stays open until it calls back, and no other check
    // can start until then.
    if (!m_delegate.shouldPostponeRelaunch(item, [updater = QPointer(this)] {
            if (updater)
                updater->relaunch();
        }))
        relaunch();
}

void FeedUpdater::relaunch()
{
    // finish() clears the flag, so a second call of the delegate's callback finds no cycle running
    // and does not relaunch again.
    if (!m_cycleRunning)
        return;
    finish(std::nullopt);
    if (m_configuration.relaunch)
        m_configuration.relaunch(m_configuration.copyPath);
}

void FeedUpdater::finish(const std::optional<UpdaterError> &error)
{
    // Cleared before the delegate is told, so that it can start a new check from within
    // didFinishUpdateCycle().
    m_cycleRunning = false;
    m_delegate.didFinishUpdateCycle(error);
}

void FeedUpdater::saveSettings()
{
    try {
        m_settings.save(m_configuration.stateDirectory);
    } catch (const FileError &) {
        // The setting holds for this run; the next one starts from the file as it was.
    }
}
