// SPDX-License-Identifier: GPL-3.0-or-later
// LocalModelInstaller::verify: the byte-for-byte proof of an installed or downloaded model.
#include "LocalModelInstaller.h"

#include "ModelInstallError.h"

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Sha256.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr qint64 largestModel = 6'000'000'000;
constexpr qint64 pieceSize = 1024 * 1024;

ssize_t readRetrying(int descriptor, char *buffer, qint64 count)
{
    ssize_t received;
    do
        received = ::read(descriptor, buffer, size_t(count));
    while (received < 0 && errno == EINTR);
    return received;
}

bool sameTimes(const struct stat &a, const struct stat &b)
{
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size;
}

} // namespace

void LocalModelInstaller::verify(const QString &path, const LocalModelDownload &model, const CancellationToken &cancellation)
{
    using Case = ModelInstallError::Case;
    cancellation.throwIfCancelled();
    if (!QDir::isAbsolutePath(path) || model.byteCount < 1 || model.byteCount > largestModel)
        throw ModelInstallError(Case::tooLarge);
    const QByteArray nativePath = QFile::encodeName(path);
    const FileDescriptor file(::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isValid())
        throw ModelInstallError(Case::invalidResponse);
    struct stat before {};
    if (::fstat(file.get(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size != model.byteCount)
        throw ModelInstallError(Case::tooLarge);

    Sha256 hash;
    QByteArray buffer(pieceSize, Qt::Uninitialized);
    for (qint64 remaining = model.byteCount; remaining > 0;) {
        cancellation.throwIfCancelled();
        const ssize_t received = readRetrying(file.get(), buffer.data(), std::min(remaining, pieceSize));
        if (received < 0)
            throw FileError::fromErrno(QStringLiteral("read"), path, errno);
        if (received == 0)
            throw ModelInstallError(Case::tooLarge);
        hash.addData(QByteArrayView(buffer.constData(), received));
        remaining -= received;
    }
    cancellation.throwIfCancelled();
    const ssize_t extra = readRetrying(file.get(), buffer.data(), 1);
    if (extra < 0)
        throw FileError::fromErrno(QStringLiteral("read"), path, errno);
    if (extra > 0)
        throw ModelInstallError(Case::tooLarge);

    struct stat after {};
    struct stat atPath {};
    if (::fstat(file.get(), &after) != 0 || ::lstat(nativePath.constData(), &atPath) != 0)
        throw ModelInstallError(Case::checksum);
    if (!sameFile(before, after) || !sameTimes(before, after) || !S_ISREG(atPath.st_mode) || !sameFile(after, atPath))
        throw ModelInstallError(Case::checksum);
    if (QString::fromLatin1(hash.result().toHex()) != model.sha256)
        throw ModelInstallError(Case::checksum);
}
