// SPDX-License-Identifier: GPL-3.0-or-later
#include "StepwiseAtomicWriter.h"

#include "FileDescriptor.h"
#include "FileFlush.h"
#include "SecureFiles.h"
#include "Uuid.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Saves a document by filling a temporary file in the same folder and renaming it over the target.
// write() drives the steps in order, and asStep() labels a FileError with the step it came from. A
// TemporaryFile object owns the descriptor and the name from creation on, so a throw before the
// rename removes the file and leaves the old document untouched.
constexpr mode_t kDocumentMode = 0600;

using Step = StepwiseAtomicWriter::Step;

// Runs `operation`, turning its FileError into the failure of `step`.
template<typename Operation>
void asStep(Step step, Operation operation)
{
    try {
        operation();
    } catch (const StepwiseAtomicWriter::Failure &) {
        // Failure derives from FileError, so without this handler the next one would catch it and
        // label it with the wrong step.
        throw;
    } catch (const FileError &error) {
        throw StepwiseAtomicWriter::Failure(step, error);
    }
}

// Closes and removes the temporary file unless it was renamed; errors of that clean-up are
// ignored.
class TemporaryFile {
public:
    TemporaryFile(QString path, FileDescriptor file) : m_path(std::move(path)), m_file(std::move(file)) {}
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        m_file.close();
        if (!m_renamed)
            ::unlink(QFile::encodeName(m_path).constData());
    }

    const QString &path() const { return m_path; }
    FileDescriptor &file() { return m_file; }
    void renamed() { m_renamed = true; }

private:
    QString m_path;
    FileDescriptor m_file;
    bool m_renamed = false;
};

} // namespace

StepwiseAtomicWriter::Failure::Failure(Step step, const FileError &reason)
    : FileError(reason)
    , m_step(step)
{
}

StepwiseAtomicWriter::StepwiseAtomicWriter(QString temporaryPrefix)
    : uniqueSuffix([] { return newUuidText(UuidCase::Upper); })
    , m_temporaryPrefix(std::move(temporaryPrefix))
{
}

void StepwiseAtomicWriter::write(const QString &path, QByteArrayView data,
                                 const std::function<void()> &beforeFolderFlush) const
{
    const QString folder = QFileInfo(path).absolutePath();
    asStep(Step::folder, [&] { ensureDirectoryKeepingMode(folder); });

    // Placed beside the document because rename() cannot cross file systems.
    const QString temporaryPath = folder + u'/' + m_temporaryPrefix + uniqueSuffix();
    FileDescriptor created(::open(QFile::encodeName(temporaryPath).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kDocumentMode));
    // Thrown before the TemporaryFile exists, so a file already holding this name is not unlinked.
    if (!created.isValid())
        throw Failure(Step::create, FileError::fromErrno(QStringLiteral("create"), temporaryPath, errno));
    TemporaryFile temporary(temporaryPath, std::move(created));
    // The umask may have taken bits of the mode asked for.
    if (::fchmod(temporary.file().get(), kDocumentMode) != 0)
        throw Failure(Step::create, FileError::fromErrno(QStringLiteral("protect"), temporaryPath, errno));

    asStep(Step::write, [&] { temporary.file().writeAll(data, temporaryPath); });
    asStep(Step::flush, [&] { flushFile(temporary.file(), temporaryPath); });
    // Closed explicitly, ahead of the destructor, so that a close error stops the write while the
    // old document is still in place.
    asStep(Step::close, [&] { temporary.file().closeReportingFailure(temporaryPath); });

    if (::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) != 0)
        throw Failure(Step::rename, FileError::fromErrno(QStringLiteral("replace"), path, errno));
    // Set only once the rename has succeeded; until then the destructor unlinks the temporary
    // name.
    temporary.renamed();

    // Runs outside asStep(), with the new document already at `path`; if it throws, the folder
    // flush is skipped.
    if (beforeFolderFlush)
        beforeFolderFlush();
    // A Failure with Step::folderFlush therefore means the document was replaced, but the rename
    // may not survive a crash.
    asStep(Step::folderFlush, [&] { flushFolder(folder); });
}
