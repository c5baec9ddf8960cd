// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalStaging.h"

#include "JournalFiles.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/FileFlush.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace JournalFiles {

// Swaps new content in so that the target name holds either the old file or the complete new one.
// The staging file sits in the target's own folder because rename cannot cross file systems, and
// it is flushed before the rename so the target name never leads to data that has not reached the
// disk.
void replaceThroughStaging(const QString &target, const QString &suffix,
                           const std::function<void(const FileDescriptor &staging)> &fill,
                           const std::function<void()> &beforeDirectorySync)
{
    const QString folder = QFileInfo(target).path();
    const QString stagingPath = folder + u'/' + newUuidText() + suffix;
    FileDescriptor staging = createExclusive(stagingPath);
    try {
        fill(staging);
        try {
            flushFile(staging, stagingPath);
        } catch (const FileError &) {
            throw ProductError::storage();
        }
        if (::rename(QFile::encodeName(stagingPath).constData(), QFile::encodeName(target).constData()) != 0)
            throw ProductError::storage();
        staging.close();
        if (beforeDirectorySync)
            beforeDirectorySync();
        syncDirectory(folder);
    } catch (...) {
        // When the callback or the folder flush fails, the rename has already happened: the
        // staging name is gone, the unlink finds nothing, and the target keeps its new content
        // although the error is thrown.
        staging.close();
        ::unlink(QFile::encodeName(stagingPath).constData());
        throw;
    }
}

}
