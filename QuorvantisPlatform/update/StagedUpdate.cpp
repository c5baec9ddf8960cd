// SPDX-License-Identifier: GPL-3.0-or-later
#include "StagedUpdate.h"

#include "Ed25519Signature.h"
#include "UpdaterError.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/ReadOnlyMapping.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {
// Carries a downloaded archive from an empty staging file to the place of the installed copy. The
// calls go open(), write() for the pieces, verify(), then replace() or discard(), and they share
// one writer whose presence means that a staging file is pending. A write error does not surface
// at once but waits in m_failure until verify().
[[noreturn]] void refuseArchive()
{
    throw UpdaterError::ofUpdater(UpdaterError::failed,
                                  QStringLiteral("The downloaded update is not signed with the key of this copy."));
}
}

StagedUpdate::StagedUpdate(QString copyPath)
    : m_copyPath(std::move(copyPath))
{
}

// Defined here because the header only declares AtomicFileWriter, and unique_ptr needs the full
// type to delete it.
StagedUpdate::~StagedUpdate() = default;

void StagedUpdate::open()
{
    m_writer = std::make_unique<AtomicFileWriter>(m_copyPath);
}

void StagedUpdate::write(const QByteArray &piece)
{
    if (m_failure || !m_writer)
        return;
    try {
        m_writer->write(piece);
        m_written += piece.size();
    } catch (const FileError &) {
        m_failure = std::current_exception();
    }
}

void StagedUpdate::verify(qint64 length, const QByteArray &publicKey, const QByteArray &signature) const
{
    // Comes first, so a full disk is reported as the file error it is and not as a bad signature.
    if (m_failure)
        std::rethrow_exception(m_failure);
    struct stat status{};
    // The size is settled before mapping, as reading a mapping beyond the file's end would kill
    // the process.
    if (!m_writer || length <= 0 || m_written != length || ::fstat(m_writer->file().get(), &status) != 0
        || status.st_size != length)
        refuseArchive();
    const ReadOnlyMapping archive(m_writer->file().get(), length, m_writer->temporaryPath());
    if (!isValidEd25519Signature(publicKey, archive.bytes(), signature))
        refuseArchive();
}

void StagedUpdate::replace()
{
    // The copy's mode as it is now, read without following a link.
    struct stat copy{};
    if (::lstat(QFile::encodeName(m_copyPath).constData(), &copy) != 0)
        throw FileError::fromErrno(QStringLiteral("inspect"), m_copyPath, errno);
    // Set before the rename, so the new copy never appears without its execute bits. The mask
    // drops the file type: 0100755 becomes 0755.
    if (::fchmod(m_writer->file().get(), copy.st_mode & 07777) != 0)
        throw FileError::fromErrno(QStringLiteral("set the mode of"), m_writer->temporaryPath(), errno);
    // A folder that cannot be flushed after the rename leaves the new copy in place, only not yet
    // durable: the update is done either way.
    static_cast<void>(m_writer->commit());
    m_writer.reset();
}

void StagedUpdate::discard()
{
    m_writer.reset();
}
