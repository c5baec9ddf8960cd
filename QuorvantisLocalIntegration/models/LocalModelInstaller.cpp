// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalModelInstaller.h"

#include "HTTPSModelTransport.h"
#include "ModelInstallError.h"
#include "ModelFilePool.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QPromise>


#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

// Installs one model at a time and shows each stage as state. install() starts the coroutine
// run(), which accepts a file already in place if it verifies, and otherwise downloads to a hidden
// staging file, verifies that and renames it over the installed name. install() and cancel() each
// set a new generation, and a run whose generation is out of date changes no more state.
// Everything a run needs is moved into it with this struct, so it can clean up and end its work
// ticket after the installer is gone.
struct LocalModelInstaller::Install {
    // Becomes null when the installer is destroyed, so run() tests it again after each wait before
    // using it.
    QPointer<LocalModelInstaller> installer;
    LocalModelDownload model;
    QUuid generation;
    QString directory;
    std::shared_ptr<ModelDownloadTransport> transport;
    // Shared with the installer, so that the ticket can still be ended when the installer no
    // longer exists.
    std::shared_ptr<ProductWorkTracker> terminationWork;
    QUuid ticket;
    CancellationToken cancellation;
    CanReplace canReplace;
    OnInstalled onInstalled;
};

namespace {

// Verification on the pool; the install's cancellation reaches it before every piece it reads.
QFuture<void> verifyAway(const QString &path, const LocalModelDownload &model, const CancellationToken &cancellation)
{
    // The lambda captures copies, because the job runs on another thread and must not depend on
    // the caller's references.
    return modelFilePool().run([path, model, cancellation] { LocalModelInstaller::verify(path, model, cancellation); });
}

// The sentence a failed install shows, or none when the error only means it was cancelled.
std::optional<QString> failureSentence(const std::exception_ptr &error)
{
    // Rethrowing is how an exception_ptr is sorted by type. Only ModelInstallError shows its own
    // sentence; a network or file error gets the general one.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return std::nullopt;
    } catch (const ModelInstallError &installError) {
        return installError.description();
    } catch (...) {
        return ModelInstallError::generalFailureSentence();
    }
}

// Settles once the main-thread steps queued before it have run.
QFuture<void> afterQueuedSteps()
{
    // QPromise can only be moved, so a shared pointer holds it for the lambda. The queued call
    // lines up behind steps already posted to the main thread.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [promise] {
            promise->start();
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

void moveOver(const QString &from, const QString &to)
{
    // Done before the rename, so that the file is already private to its owner when it appears
    // under the installed name.
    if (::chmod(QFile::encodeName(from).constData(), 0600) != 0)
        throw FileError::fromErrno(QStringLiteral("protect"), from, errno);
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw FileError::fromErrno(QStringLiteral("move"), from, errno);
}

} // namespace

LocalModelInstaller::LocalModelInstaller(QString directory, std::shared_ptr<ModelDownloadTransport> transport,
                                         QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_transport(std::move(transport))
    , m_terminationWork(std::make_shared<ProductWorkTracker>())
    , m_installedRevision(QUuid::createUuid())
    , m_generation(QUuid::createUuid())
{
    // A null transport selects the HTTPS one with its standard options.
    if (!m_transport)
        m_transport = std::make_shared<HTTPSModelTransport>(std::make_shared<SystemScheduler>(QCoreApplication::instance()),
                                                            HTTPSModelTransport::Options{});
}

LocalModelInstaller::~LocalModelInstaller() = default;

void LocalModelInstaller::install(const LocalModelDownload &model, CanReplace canReplace, OnInstalled onInstalled)
{
    // A call during a running install is dropped: neither of its callbacks is ever called.
    if (m_operation)
        return;
    m_generation = QUuid::createUuid();
    m_operation.emplace();
    setState(ModelInstallState::downloading(model.id, 0, model.byteCount));
    // Taken before the run starts, so that isWorkSettled() is false from the beginning; run() ends
    // it as its last step.
    const QUuid ticket = m_terminationWork->begin();
    SharedTask<void> started(run(Install{
        .installer = this,
        .model = model,
        .generation = m_generation,
        .directory = m_directory,
        .transport = m_transport,
        .terminationWork = m_terminationWork,
        .ticket = ticket,
        .cancellation = m_operation->token(),
        .canReplace = std::move(canReplace),
        .onInstalled = std::move(onInstalled),
    }));
}

void LocalModelInstaller::cancel()
{
    // The new generation makes the old run a stranger: when it resumes it can neither publish its
    // file nor overwrite the idle state.
    m_generation = QUuid::createUuid();
    if (m_operation) {
        m_operation->cancel();
        // Frees the installer for a new install at once, while the old run may still be winding
        // down. Their staging files do not clash, as each is named after its own generation.
        m_operation.reset();
    }
    setState(ModelInstallState::idle());
}

bool LocalModelInstaller::isWorkSettled() const
{
    // Can stay false for a while after cancel(), until the cancelled run has removed its staging
    // file.
    return m_terminationWork->isIdle();
}

void LocalModelInstaller::setState(const ModelInstallState &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void LocalModelInstaller::publishInstalled(const QUuid &generation, const QString &id, const QString &path,
                                           const OnInstalled &onInstalled)
{
    // A run cancelled during its final move still leaves the new file in place, but announces
    // nothing.
    if (m_generation != generation)
        return;
    setState(ModelInstallState::installed(id, path));
    // Cleared before the callback, so that onInstalled may start another install.
    m_operation.reset();
    // A fresh value each time, so that observers notice a new installation even if the path is the
    // same as before.
    m_installedRevision = QUuid::createUuid();
    Q_EMIT installedRevisionChanged();
    if (onInstalled)
        onInstalled(path);
}

QCoro::Task<void> LocalModelInstaller::run(Install install)
{
    // In the same folder as the destination, so that the rename stays within one file system and
    // can replace the old file in a single step.
    const QString staging = install.directory + QStringLiteral("/.") + uuidText(install.generation) + QStringLiteral(".download");
    const QString destination = install.directory + QLatin1Char('/') + install.model.installedName();
    std::exception_ptr failure;
    try {
        ensurePrivateDirectory(install.directory);

        bool inPlace = true;
        try {
            const SharedTask<void> existing = verifyAway(destination, install.model, install.cancellation);
            co_await existing;
        } catch (const CancellationError &) {
            // Must not fall into the handler below, which would take a cancelled check for a bad
            // file and go on to download.
            throw;
        } catch (...) {
            // A missing, damaged or unreadable file all lead to a fresh download.
            inPlace = false;
        }
        install.cancellation.throwIfCancelled();
        if (inPlace) {
            if (install.installer)
                install.installer->publishInstalled(install.generation, install.model.id, destination, install.onInstalled);
        } else {
            const QPointer<LocalModelInstaller> observer = install.installer;
            const LocalModelDownload model = install.model;
            const QUuid generation = install.generation;
            // Each report is a main-thread step of its own, dropped once the install is abandoned.
            ModelDownloadTransport::Progress progress = [observer, model, generation](qint64 received) {
                postToMainThread(observer, [model, generation, received](LocalModelInstaller &installer) {
                    // A report can arrive after cancel() or after the state has moved on to
                    // verifying; without both tests it would put the display back to downloading.
                    if (installer.m_generation == generation
                        && installer.m_state.stateCase() == ModelInstallState::Case::downloading)
                        installer.setState(ModelInstallState::downloading(model.id, received, model.byteCount));
                });
            };
            QCoro::Task<void> downloaded = install.transport->download(install.model, staging, std::move(progress),
                                                                       install.cancellation);
            co_await std::move(downloaded);
            // The last progress reports are shown before the verification.
            const SharedTask<void> reported = afterQueuedSteps();
            co_await reported;
            install.cancellation.throwIfCancelled();

            if (install.installer && install.installer->m_generation == install.generation)
                install.installer->setState(ModelInstallState::verifying(install.model.id));
            const SharedTask<void> verified = verifyAway(staging, install.model, install.cancellation);
            co_await verified;
            install.cancellation.throwIfCancelled();

            // Asked only now, after the long download, so that the answer is current when the file
            // is replaced. A refusal leaves the old model untouched; without a callback, replacing
            // is allowed.
            if (install.canReplace && !install.canReplace(destination))
                throw ModelInstallError(ModelInstallError::Case::inUse);
            // One rename over the installed name: readers find the old model or the new one, never none.
            const SharedTask<void> moved = modelFilePool().run([staging, destination, directory = install.directory] {
                moveOver(staging, destination);
                // Follows the rename, so that the folder's new entry reaches the disk as well.
                flushFolder(directory);
            });
            co_await moved;
            if (install.installer)
                install.installer->publishInstalled(install.generation, install.model.id, destination, install.onInstalled);
        }
    } catch (...) {
        // Kept instead of passed on, so that the clean-up below runs on every path.
        failure = std::current_exception();
    }

    // A run that was cancelled or replaced stays silent: the state now belongs to cancel() or to a
    // newer install.
    if (failure && install.installer && install.installer->m_generation == install.generation) {
        LocalModelInstaller &installer = *install.installer;
        installer.m_operation.reset();
        // A cancelled token outweighs the error caught, since a stopped client may surface as a
        // network error; the state then returns to idle without a sentence.
        const std::optional<QString> sentence = install.cancellation.isCancelled() ? std::nullopt : failureSentence(failure);
        installer.setState(sentence ? ModelInstallState::failed(*sentence) : ModelInstallState::idle());
    }
    ::unlink(QFile::encodeName(staging).constData());
    // Comes after the unlink, so that settled work means the staging file has been dealt with.
    // After a successful move there is nothing left to unlink, and its result is ignored.
    install.terminationWork->end(install.ticket);
}
