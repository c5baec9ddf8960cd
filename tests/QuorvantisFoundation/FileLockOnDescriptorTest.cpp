// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FileLock.h>
#include <QuorvantisFoundation/FileSystemType.h>

#include <tests/support/TemporaryHome.h>

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

// Checks locks taken through an open descriptor and how file system types are classified. Every
// openFile call opens the path afresh, creating the file if needed, so two calls give independent
// descriptors on one file.
FileDescriptor openFile(const QString &path)
{
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

TEST(FileLockOnDescriptor, ASecondDescriptorInTheSameProcessCannotTakeIt)
{
    TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("audio.pcm"));
    std::optional<FileLock> held = FileLock::tryAcquire(openFile(path), path);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->descriptor().isValid());
    EXPECT_FALSE(FileLock::tryAcquire(openFile(path), path));
    // The overload that takes just a path must meet the same lock.
    EXPECT_FALSE(FileLock::tryAcquire(path));
    // Destroying the holder releases the lock, so the next attempt succeeds.
    held.reset();
    EXPECT_TRUE(FileLock::tryAcquire(openFile(path), path));
}

TEST(FileSystemType, NetworkFileSystemsAreTold)
{
    TemporaryHome home;
    EXPECT_FALSE(isNetworkFileSystem(fileSystemType(home.path())));
    EXPECT_TRUE(isNetworkFileSystem(kNfsFileSystem));
    EXPECT_THROW(fileSystemType(home.filePath(QStringLiteral("missing"))), FileError);
}

TEST(FileSystemType, OnlyKnownLocalFileSystemsAreLocal)
{
    EXPECT_TRUE(isLocalFileSystem(kExtFileSystem));
    EXPECT_TRUE(isLocalFileSystem(0x01021994)); // tmpfs
    EXPECT_FALSE(isLocalFileSystem(kNfsFileSystem));
    // Types that are not known to be local count as not local, which is the cautious answer for
    // FUSE, whose files may come from anywhere.
    EXPECT_FALSE(isLocalFileSystem(0x65735546)); // FUSE
    EXPECT_FALSE(isLocalFileSystem(0x01021997)); // 9p
    EXPECT_FALSE(isLocalFileSystem(0xFF534D42)); // CIFS
}

}
