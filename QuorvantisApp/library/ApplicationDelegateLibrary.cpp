// SPDX-License-Identifier: GPL-3.0-or-later
// The delegate's Library wiring: which Library the session runs on, its drivers, and the
// transcription provider each capture starts with.
#include "LibraryNamespace.h"

#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisApp/launch/LocalSetupDescription.h>
#include <QuorvantisCloudIntegration/connection/HostedAccountClient.h>
#include <QuorvantisCloudIntegration/library/HostedRecordingDriver.h>
#include <QuorvantisCloudIntegration/stream/HostedStreamingProvider.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisLib/target/RecordingPasteTargetTracker.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>
#include <QuorvantisProduct/capture/PreparingProvider.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/hosted/HostedProviderCatalogStore.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/model/ScopedWorkTicket.h>
#include <QuorvantisProduct/model/UnavailableSessionDriver.h>
#include <QuorvantisProduct/session/ErrorDescription.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <QDir>

#include <utility>

using namespace std::chrono_literals;

namespace {
// How often a Library that arrived looks again whether the session is still busy.
constexpr auto kBusySessionRecheck = 20ms;

// The account shown while no hosted account is: neither signed in nor an offline profile.
ProductAccount localPlaceholderAccount()
{
    // The empty id and isSignedIn = false each make configureDriver treat hosted mode as signed
    // out.
    return ProductAccount {
        .id = std::nullopt,
        .name = QStringLiteral("Local account"),
        .email = std::nullopt,
        .isSignedIn = false,
        .isOfflineProfile = false,
    };
}

QString currentErrorDescription()
{
    // Reads the exception being handled, so it has to be called from inside a catch block. An
    // exception without a description gives an empty string.
    return errorDescription(std::current_exception()).value_or(QString());
}
}

// Sets the session up in two passes: a driver is chosen at once for the account already known,
// then the account is restored asynchronously and the driver chosen again for the result. Without
// a cloud client the first pass is all there is.
void ApplicationDelegate::configureConnection()
{
    const ProductPreferences &preferences = m_session->preferences();
    if (m_cloud)
        m_cloud->updateContext(preferences.apiBase, preferences.mode);
    // An offline profile does not count in hosted mode. It is replaced before configureDriver
    // reads the account, which then takes its signed-out branch.
    if (preferences.mode == TranscriptionMode::hosted && m_session->account().isOfflineProfile)
        resetLocalAccount();
    configureDriver();
    if (!m_cloud)
        return;

    // Copies of the values the restore starts with. It ends later, when the preferences may have
    // changed, and the callback compares these with the current ones.
    const TranscriptionMode mode = m_session->preferences().mode;
    const QString apiBase = m_session->preferences().apiBase;
    const std::shared_ptr<HostedAccountClient> cloud = m_cloud;
    const QPointer<ApplicationDelegate> self(this);
    m_session->restoreHostedAccountOnContextEntry(
        true,
        [cloud, mode, apiBase]() -> QCoro::Task<ProductAccount> {
            if (mode == TranscriptionMode::hosted)
                return cloud->restoreAccount(apiBase);
            return cloud->restoreLocalAccount(apiBase);
        },
        [self, mode, apiBase](const ProductAccount &) {
            // An account restored for a mode the user has since left is dropped.
            if (!self || self->m_session->preferences().mode != mode)
                return;
            QString restored;
            QString current;
            try {
                // The API bases are compared by authority, so a change that keeps the authority
                // does not discard the account. If either has none, authority() throws and the
                // result is dropped.
                restored = LibraryNamespace::authority(apiBase);
                current = LibraryNamespace::authority(self->m_session->preferences().apiBase);
            } catch (const std::exception &) {
                return;
            }
            if (restored != current)
                return;
            // Must come before configureDriver: with another authority still recorded there, that
            // method would reset the account just restored.
            self->m_accountAuthority = restored;
            self->configureDriver();
        });
}

// Works out the namespace of the Library that the mode, API base and account call for, then does
// the least that gets there: nothing, new preferences for the present drivers, the signed-out
// placeholder, or a background read that ends in installDriver.
void ApplicationDelegate::configureDriver()
{
    // A busy session keeps its driver. The call is not repeated from here, so a later one has to
    // pick up the change.
    if (m_session->isPreview() || m_session->snapshot().isBusy())
        return;
    const ProductPreferences preferences = m_session->preferences();
    QString authority;
    try {
        authority = LibraryNamespace::authority(preferences.apiBase);
    } catch (...) {
        // The authority is worked out before the mode is looked at, so an API base without one
        // stops a local setup here too, with the present driver left in place.
        m_session->setErrorMessage(currentErrorDescription());
        return;
    }
    // An account belongs to the authority it was restored for. After a move to another one it is
    // replaced by the placeholder, and in hosted mode the signed-out branch below follows.
    if (m_accountAuthority && *m_accountAuthority != authority) {
        resetLocalAccount();
        m_accountAuthority.reset();
    }

    QString libraryNamespace = LibraryNamespace::local;
    if (preferences.mode == TranscriptionMode::hosted) {
        const ProductAccount &account = m_session->account();
        if (!account.id || !account.isSignedIn) {
            // Being signed out has a namespace of its own for each authority. A repeated call
            // stops here, and a later sign-in gives a different namespace and so a new read.
            const QString signedOut = LibraryNamespace::signedOut(authority);
            if (m_driverNamespace == signedOut)
                return;
            try {
                // Replaced before the members change: if this throws, the drivers and their
                // namespace still describe what the session had.
                m_session->replaceDriver(std::make_shared<UnavailableSessionDriver>());
            } catch (...) {
                m_session->setErrorMessage(currentErrorDescription());
                return;
            }
            m_engineDriver.reset();
            m_hostedDriver.reset();
            m_driverNamespace = signedOut;
            // Comes last because it runs the callbacks waiting for a Library, which then find the
            // signed-out state complete. It also makes a read under way obsolete.
            endLibraryRead();
            return;
        }
        try {
            // Derived from the API base and the account's id, so a change of either can lead to
            // another Library.
            libraryNamespace = ProductIdentity::hostedLibraryNamespace(preferences.apiBase, *account.id);
        } catch (...) {
            m_session->setErrorMessage(currentErrorDescription());
            return;
        }
    }

    // The Library stays, so its drivers do too and just take the new preferences. The engine goes
    // first, as the hosted driver is built on it; if it refuses them, the hosted driver is not
    // updated.
    if (m_driverNamespace == libraryNamespace) {
        try {
            if (m_engineDriver)
                m_engineDriver->updatePreferences(preferences);
        } catch (...) {
            m_session->setErrorMessage(currentErrorDescription());
            return;
        }
        try {
            if (m_hostedDriver)
                m_hostedDriver->updatePreferences(preferences);
        } catch (...) {
            m_session->setErrorMessage(currentErrorDescription());
        }
        return;
    }

    // The Library being read is this one: its driver takes the preferences of the moment it
    // arrives.
    if (m_libraryRead && m_libraryRead->libraryNamespace == libraryNamespace)
        return;

    // The old driver goes now, as it would for a Library read at once; the session waits on a
    // placeholder while the new Library is read off the main thread.
    m_libraryRead.reset();
    // With no namespace recorded, a failure from here on matches no Library, and the next
    // configureDriver call starts a new read instead of taking the shortcut above.
    m_engineDriver.reset();
    m_hostedDriver.reset();
    m_driverNamespace.reset();
    try {
        m_session->replaceDriver(std::make_shared<UnavailableSessionDriver>(UnavailableSessionDriver::Reason::libraryLoading));
    } catch (...) {
        m_session->setErrorMessage(currentErrorDescription());
        // No read will follow, so the callbacks queued for its end are run now; otherwise they
        // would go on waiting.
        endLibraryRead();
        return;
    }
    readLibrary(libraryNamespace);
}

void ApplicationDelegate::readLibrary(const QString &libraryNamespace)
{
    // The namespace alone cannot tell two reads apart. After a switch from local to hosted and
    // back, the first local read may still end, and its id shows that it was replaced.
    const QUuid read = QUuid::createUuid();
    m_libraryRead = LibraryRead {.libraryNamespace = libraryNamespace, .read = read};
    const ProductPreferences preferences = m_session->preferences();
    // Taken out whether it fits or not, so an early read serves at most once. It fits when both
    // the namespace and the preferences are unchanged, since the files were read with those
    // preferences.
    const std::optional<EarlyLibraryRead> early = std::exchange(m_earlyLibraryRead, std::nullopt);
    const QFuture<PreparedLibrary> reading =
        early && early->libraryNamespace == libraryNamespace && early->preferences == preferences
        ? early->reading
        : readLibraryInBackground(libraryNamespace, preferences);
    // Quitting waits for the read, which is short, so that it never outlives the process's
    // state; a read that lost its Library meanwhile is dropped when it ends.
    launch(this, [self = QPointer<ApplicationDelegate>(this), ticket = ScopedWorkTicket(m_session->backgroundWork()),
                  libraryNamespace, read, reading]() -> QCoro::Task<void> {
        PreparedLibrary library;
        std::exception_ptr failure;
        // A failure is kept rather than reported here: the read may be obsolete by now.
        // installDriver rethrows it if the read still counts.
        try {
            const SharedTask<PreparedLibrary> prepared(reading);
            library = co_await prepared;
        } catch (...) {
            failure = std::current_exception();
        }
        // A capture the placeholder refuses holds the session busy for a turn or two.
        while (self && self->isCurrentLibraryRead(read) && self->m_session->snapshot().isBusy()) {
            // The loop's condition is tested anew after each wait, because the delegate may be
            // gone or another read begun by then.
            QCoro::Task<void> settling = self->m_services.scheduler->sleep(kBusySessionRecheck);
            co_await std::move(settling);
        }
        if (!self || !self->isCurrentLibraryRead(read))
            co_return;
        // The engines record and deliver with the desktop services, open once the window is on
        // screen; quitting waits for the driver meanwhile.
        self->afterLaunchOnScreen([self, libraryNamespace, read, failure,
                                   library = std::make_shared<PreparedLibrary>(std::move(library)),
                                   ticket = std::make_shared<ScopedWorkTicket>(self->m_session->backgroundWork())] {
            // Tested once more, as this may run well after the check above, when the window is on
            // screen. The Library is moved out, so the callback is good for one run.
            if (self && self->isCurrentLibraryRead(read))
                self->installDriver(libraryNamespace, std::move(*library), failure);
        });
    });
}

// Gives the local read a head start; nothing is installed. readLibrary takes the future over if
// the choice is still the same. A hosted Library cannot be read this early, as its namespace needs
// the account's id.
void ApplicationDelegate::startLocalLibraryReadEarly()
{
    const ProductPreferences preferences = m_session->preferences();
    if (preferences.mode == TranscriptionMode::hosted)
        return;
    m_earlyLibraryRead = EarlyLibraryRead {
        .libraryNamespace = LibraryNamespace::local,
        .preferences = preferences,
        .reading = readLibraryInBackground(LibraryNamespace::local, preferences),
    };
}

QFuture<ApplicationDelegate::PreparedLibrary>
ApplicationDelegate::readLibraryInBackground(const QString &libraryNamespace, const ProductPreferences &preferences) const
{
    // What needs the delegate, the clock included, is fetched here on the calling thread. The job
    // captures plain values and not `this`, so it does not depend on the delegate's lifetime.
    const QString folder = QDir(ProductIdentity::stateDirectory()).filePath(libraryNamespace);
    const ReferenceDate now = ReferenceDate::fromDateTime(m_services.scheduler->clock().currentDateTime());
    // Without a cloud client no hosted files are read, and makeDriver then returns the plain
    // engine driver.
    const bool hosted = preferences.mode == TranscriptionMode::hosted && m_cloud;
    return PublicEngineDriver::libraryPreparations().run([folder, preferences, now, hosted] {
        PreparedLibrary prepared {.archive = PublicEngineDriver::preparedLibrary(folder, preferences, now), .hostedFiles = {}};
        // Has to follow the archive, whose recordings it is given.
        if (hosted)
            prepared.hostedFiles = HostedLibraryFiles::read(folder, prepared.archive.recordings);
        return prepared;
    });
}

bool ApplicationDelegate::isCurrentLibraryRead(const QUuid &read) const
{
    // False as well once the read has ended, since installDriver and endLibraryRead clear
    // m_libraryRead.
    return m_libraryRead && m_libraryRead->read == read;
}

// Runs `then` at once when no read is under way, else from endLibraryRead. That happens after a
// success, a failure or a sign-out alike, so `then` must look at the session's state itself.
void ApplicationDelegate::afterLibraryRead(std::function<void()> then)
{
    if (isReadingLibrary())
        m_afterLibraryRead.push_back(std::move(then));
    else
        then();
}

void ApplicationDelegate::endLibraryRead()
{
    m_libraryRead.reset();
    // The list is emptied before the callbacks run, so one that queues another does not change the
    // list being walked.
    for (const std::function<void()> &then : std::exchange(m_afterLibraryRead, {}))
        then();
}

void ApplicationDelegate::installDriver(const QString &libraryNamespace, PreparedLibrary library,
                                        std::exception_ptr failure)
{
    m_libraryRead.reset();
    try {
        // The driver is made inside the call, so a failed read, an error in makeDriver and a
        // refusal by the session all reach the one catch below.
        m_session->replaceDriver([&] {
            if (failure)
                std::rethrow_exception(failure);
            return makeDriver(libraryNamespace, m_session->preferences(), std::move(library));
        });
        // Recorded after the session has accepted the driver, so that a match in configureDriver
        // means an installed Library.
        m_driverNamespace = libraryNamespace;
    } catch (...) {
        // makeDriver may have stored the engine before a later step threw. Both are cleared and
        // the namespace stays empty, so the next configureDriver call reads the Library again.
        m_engineDriver.reset();
        m_hostedDriver.reset();
        m_session->setErrorMessage(currentErrorDescription());
    }
    // Reached after success and failure, so waiting callbacks are released either way.
    endLibraryRead();
}

std::shared_ptr<RecordingSessionDriver> ApplicationDelegate::makeDriver(const QString &libraryNamespace,
                                                                        const ProductPreferences &preferences,
                                                                        PreparedLibrary library)
{
    const QString stateDirectory = ProductIdentity::stateDirectory();
    // Each Library has its own folder below the state folder, while originDirectory gets the state
    // folder itself, the same for all of them.
    const QString folder = QDir(stateDirectory).filePath(libraryNamespace);
    const QPointer<ApplicationDelegate> self(this);
    auto engine = std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration {
        .stateDirectory = folder,
        .originDirectory = stateDirectory,
        .pasteTargetSnapshot = [self]() -> std::optional<RecordingPasteTarget> {
            // Without a tracker the capture simply has no paste target.
            if (!self || !self->m_pasteTargetTracker)
                return std::nullopt;
            return self->m_pasteTargetTracker->snapshot();
        },
        .stationSnapshot = [] { return OriginStation::current(); },
        .providerFactory = providerFactory(libraryNamespace),
        .engineOperations = m_services.engineOperations,
        .scheduler = m_services.scheduler,
    }, std::move(library.archive));
    engine->updatePreferences(preferences);
    // Kept even when a hosted driver wraps it: configureDriver and the clean-up handler address
    // the engine directly.
    m_engineDriver = engine;
    // Hosted files exist when the read was made in hosted mode with a cloud client, and the use of
    // m_cloud below relies on that.
    if (!library.hostedFiles)
        return engine;

    const HostedCredentialProviders credentials = m_cloud->credentialProviders(preferences.apiBase, m_session->backgroundWork());
    // The hosted driver works over the engine as its core and in the same folder. The session gets
    // this outer driver.
    auto hosted = std::make_shared<HostedRecordingDriver>(HostedRecordingDriver::Configuration {
        .core = engine,
        .apiBase = preferences.apiBase,
        .stateDirectory = folder,
        .tokenProvider = credentials.tokenProvider,
        .transport = { .scheduler = m_services.scheduler,
                       .loopbackAuthorities = m_services.loopbackAuthorities,
                       .credentialRefused = credentials.credentialRefused },
        .renewalTokenProvider = credentials.renewalTokenProvider,
        .files = std::move(*library.hostedFiles),
    });
    hosted->updatePreferences(preferences);
    m_hostedDriver = hosted;
    return hosted;
}

ApplicationDelegate::ProviderFactory ApplicationDelegate::providerFactory(const QString &libraryNamespace)
{
    const QPointer<ApplicationDelegate> self(this);
    // Called with the preferences of a capture, whose mode picks the provider. The namespace, in
    // contrast, is fixed to the Library the driver was made for.
    return [self, libraryNamespace](const ProductPreferences &preferences) -> std::shared_ptr<RecordingTranscriptionProvider> {
        // Without the delegate no provider can be made, so the capture ends as cancelled.
        if (!self)
            throw CancellationError();
        if (preferences.mode == TranscriptionMode::hosted)
            return self->makeHostedProvider(preferences);
        return self->makeLocalProvider(libraryNamespace, preferences);
    };
}

ApplicationDelegate::CleanUpHandler ApplicationDelegate::localCleanUpHandler(const QString &libraryNamespace)
{
    const QPointer<ApplicationDelegate> self(this);
    // The background work is fetched now and captured, so the handler need not reach into the
    // session when the text arrives.
    return [self, backgroundWork = m_session->backgroundWork(), libraryNamespace](const QString &captureID,
                                                                                  const QString &text) {
        postToMainThread(self, [ticket = ScopedWorkTicket(backgroundWork), libraryNamespace, captureID,
                                text](ApplicationDelegate &delegate) {
            // The text may arrive after a change of Library, say from local to hosted. It is then
            // dropped, as its capture is not in the Library now open.
            if (delegate.m_driverNamespace == libraryNamespace && delegate.m_engineDriver)
                delegate.m_engineDriver->applyEnhancement(captureID, text);
        });
    };
}

std::shared_ptr<RecordingTranscriptionProvider>
ApplicationDelegate::makeLocalProvider(const QString &libraryNamespace, const ProductPreferences &preferences)
{
    // Fills in the local runtime from the installed bundle, which must be set, before the provider
    // is configured.
    const ProductPreferences resolved = resolvingLocalRuntime(preferences, *m_services.bundle);
    const QPointer<ApplicationDelegate> self(this);
    // Called on the provider's worker threads: it touches nothing of the delegate there.
    auto onNotice = [self](const QString &notice) {
        postToMainThread(self, [notice](ApplicationDelegate &delegate) { delegate.m_session->setNotice(notice); });
    };
    return LocalWhisperProvider::preparing(resolved, localRecognizerServices(m_services), std::move(onNotice),
                                           localCleanUpHandler(libraryNamespace), m_session->backgroundWork());
}

void ApplicationDelegate::resetLocalAccount()
{
    m_session->setAccount(localPlaceholderAccount());
}

std::shared_ptr<RecordingTranscriptionProvider> ApplicationDelegate::makeHostedProvider(const ProductPreferences &preferences)
{
    const ProductAccount &account = m_session->account();
    // Tested for each capture, because the account can change while the driver stays. The error's
    // text is written for the user.
    if (!m_cloud || !account.isSignedIn)
        throw ProductError(QStringLiteral("Sign in to use hosted transcription."));
    // The selection depends on the account's id as well as on the preferences, so it is made anew
    // for each capture.
    const HostedTranscriptionSelection selection = m_session->hostedProviders().selection(preferences, account.id);
    const HostedCredentialProviders credentials = m_cloud->credentialProviders(preferences.apiBase, m_session->backgroundWork());
    // The credential providers go by position here, the renewal one before the ordinary one,
    // unlike the named fields in makeDriver. The empty callback discards the timing measurements.
    return std::make_shared<HostedStreamingProvider>(*m_services.scheduler, preferences.apiBase, selection.provider,
                                                     selection.model, m_session->backgroundWork(),
                                                     [](const HostedTranscriptionTiming &) {},
                                                     credentials.renewalTokenProvider, credentials.tokenProvider,
                                                     m_services.loopbackAuthorities, credentials.credentialRefused);
}
