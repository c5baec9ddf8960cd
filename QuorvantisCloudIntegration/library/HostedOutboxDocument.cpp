// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedOutboxDocument.h"

#include <QuorvantisFoundation/PresentDocument.h>
#include <QuorvantisProduct/driver/LibraryArchive.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>

#include <exception>

namespace {

// The hook failed after the rename; carries its sentence out of the writer.
struct HookFailedAfterRename {
    QString reason;
};

// Rethrows the captured exception to learn its type; anything that is neither a UserFacingError
// nor a std::exception falls through to the last line.
QString reasonOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError &failure) {
        return failure.description();
    } catch (const std::exception &failure) {
        return QString::fromLocal8Bit(failure.what());
    } catch (...) {
    }
    return QStringLiteral("an unknown error");
}

void logAfterRename(const QString &path, const QString &reason)
{
    qWarning("Hosted outbox: %s is in place but not yet durable: %s", qPrintable(path), qPrintable(reason));
}

} // namespace

const qint64 HostedOutboxDocument::maximumBytes = LibraryArchive::maximumFileBytes;

HostedOutboxDocument::HostedOutboxDocument(const QString &directory)
    : m_path(QDir(directory).filePath(QStringLiteral("hosted-outbox.json")))
    , m_writer(QStringLiteral(".hosted-outbox-"))
{
}

Outbox HostedOutboxDocument::read() const
{
    const std::optional<QByteArray> bytes = readPresentDocument(m_path, maximumBytes, [] {
        throw ProductError(QStringLiteral("The saved queue of pending hosted changes is too large to read."));
    });
    return bytes ? Outbox::decoded(*bytes) : Outbox{};
}

void HostedOutboxDocument::persistOutbox(const Outbox &outbox) const
{
    // Encoding comes before the writer is called, so an outbox that cannot be encoded changes
    // nothing on disk.
    const QByteArray document = outbox.encoded();
    // The copy survives a hook that reassigns beforeOutboxDirectorySync while it runs.
    const std::function<void()> hook = beforeOutboxDirectorySync;
    try {
        m_writer.write(m_path, document, [&hook] {
            if (!hook)
                return;
            try {
                hook();
            } catch (...) {
                // The wrapper sets the hook's errors apart from the writer's own: a Failure thrown
                // by the hook would otherwise reach the second handler below and could be rethrown
                // as if the rename had not happened.
                throw HookFailedAfterRename{reasonOf(std::current_exception())};
            }
        });
    } catch (const HookFailedAfterRename &failure) {
        logAfterRename(m_path, failure.reason);
    } catch (const StepwiseAtomicWriter::Failure &failure) {
        // folderFlush is the step after the rename; a failure of another step goes to the caller,
        // who must keep treating the old document as the saved one.
        if (failure.step() != StepwiseAtomicWriter::Step::folderFlush)
            throw;
        logAfterRename(m_path, failure.description());
    }
}
