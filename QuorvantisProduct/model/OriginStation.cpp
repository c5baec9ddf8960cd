// SPDX-License-Identifier: GPL-3.0-or-later
#include "OriginStation.h"

#include "ProductError.h"

#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisFoundation/FileLock.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/diagnostics/NativeMachineIdentity.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Identifies this computer in two ways: a label taken from the host name, and a device id kept in
// a file inside the given folder. The label is checked afresh on each call and stored nowhere. The
// id is created on first use and read back afterwards, with the file's lock held from opening to
// flushing so that cooperating processes settle on one id.
constexpr qsizetype kMaxLabelBytes = 253;
constexpr qsizetype kIDBytes = 36;
constexpr std::chrono::milliseconds kLockRetryPause{20};

ProductError saveError()
{
    return ProductError(QStringLiteral("This computer's recording identity could not be saved."));
}

ProductError readError()
{
    return ProductError(QStringLiteral("This computer's recording identity could not be read."));
}

bool isLetterOrDigit(QChar character)
{
    const char16_t code = character.unicode();
    return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') || (code >= u'0' && code <= u'9');
}

// The existing file, or a new one created 0600 whatever the umask. Links are never followed.
FileDescriptor openIDFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    for (;;) {
        // O_EXCL makes creation fail when the name exists, so only a file made by this call has
        // its mode set below.
        FileDescriptor created(::open(name.constData(), flags | O_CREAT | O_EXCL, 0600));
        if (created.isValid()) {
            if (::fchmod(created.get(), 0600) != 0)
                throw saveError();
            return created;
        }
        if (errno != EEXIST)
            throw saveError();
        FileDescriptor existing(::open(name.constData(), flags));
        if (existing.isValid())
            return existing;
        // ENOENT means the file vanished between the two opens, so the loop tries to create it
        // again.
        if (errno != ENOENT)
            throw saveError();
    }
}

// Takes the file's lock without waiting, retrying until `lockWait` has passed: a process that
// keeps the file locked must not hold up every capture start.
FileLock lockIDFile(const QString &path, std::chrono::milliseconds lockWait)
{
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (;;) {
        std::optional<FileLock> lock;
        try {
            // Each attempt opens the path afresh, so a file replaced during the wait is picked up.
            lock = FileLock::tryAcquire(openIDFile(path), path);
        } catch (const FileError &) {
            throw readError();
        }
        if (lock)
            return std::move(*lock);
        // Checked after an attempt, so a wait of zero still tries the lock once.
        if (std::chrono::steady_clock::now() >= deadline)
            throw readError();
        std::this_thread::sleep_for(kLockRetryPause);
    }
}
}

namespace OriginStation {

std::optional<QString> validated(const std::optional<QString> &label)
{
    if (!label || label->isEmpty() || label->toUtf8().size() > kMaxLabelBytes)
        return std::nullopt;
    for (const QChar character : *label) {
        if (!isLetterOrDigit(character) && character != u'.' && character != u'-')
            return std::nullopt;
    }
    // "lab-2.home" passes, while "-lab" and "lab." do not. The emptiness test above makes front()
    // and back() valid here.
    if (!isLetterOrDigit(label->front()) || !isLetterOrDigit(label->back()))
        return std::nullopt;
    return label;
}

QString label(const std::optional<QString> &label)
{
    return validated(label).value_or(QStringLiteral("Unknown computer"));
}

std::optional<QString> current()
{
    const QString hostName = NativeMachineIdentity::posixHostName();
    if (hostName.isEmpty())
        return std::nullopt;
    return validated(hostName);
}

QUuid deviceID(const QString &folder, std::chrono::milliseconds lockWait)
{
    // Often the Library folder itself, which the user may have given a mode of their own.
    ensureDirectoryKeepingMode(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("origin-device-id"));
    const FileLock lock = lockIDFile(path, lockWait);
    const int file = lock.descriptor().get();

    struct stat status{};
    // Refuses anything but a regular file with a single hard link and at most 36 bytes, before its
    // content is used.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1
        || status.st_size > kIDBytes)
        throw readError();

    QUuid id;
    // Empty means no id has been written yet. The lock is already held, so a second process waits
    // and then reads this id instead of making its own.
    if (status.st_size == 0) {
        id = QUuid::createUuid();
        const QByteArray text = uuidText(id, UuidCase::Lower).toLatin1();
        if (::write(file, text.constData(), size_t(text.size())) != kIDBytes)
            throw saveError();
    } else {
        QByteArray text(kIDBytes, '\0');
        // A file of 1 to 35 bytes gives a short read and is refused, not overwritten with a new
        // id.
        if (::read(file, text.data(), size_t(kIDBytes)) != kIDBytes)
            throw readError();
        const std::optional<QUuid> parsed = parseUuid(QString::fromUtf8(text));
        if (!parsed)
            throw readError();
        id = *parsed;
    }

    // Runs for an id that was only read as well, since an earlier process may have stopped between
    // writing and flushing it.
    try {
        flushFile(lock.descriptor(), path);
        flushFolder(folder, FolderLink::Follow);
    } catch (const FileError &) {
        throw saveError();
    }
    return id;
}

}
