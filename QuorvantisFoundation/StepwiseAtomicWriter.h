// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileError.h>

#include <QByteArrayView>
#include <QString>

#include <functional>

// Replaces a document whole through a temporary file of its own name beside it, one step after
// another, and says which step failed, so that a document's owner can give each failure its own
// meaning. A reader sees the old document or the complete new one, never a part.
class StepwiseAtomicWriter {
public:
    enum class Step {
        folder,      // the folder is made private when it is missing; an existing one keeps its mode
        create,      // the temporary file is created exclusively, never through a link
        write,
        flush,
        close,
        rename,      // the temporary file replaces the document
        folderFlush, // the folder is flushed, so that the rename survives a crash
    };

    // A failed step, with the system's reason in its sentence.
    class Failure : public FileError {
    public:
        Failure(Step step, const FileError &reason);
        Step step() const { return m_step; }

    private:
        Step m_step;
    };

    // Temporary files are named `temporaryPrefix` followed by a fresh upper-case UUID.
    explicit StepwiseAtomicWriter(QString temporaryPrefix);

    // Writes `data` as the document at `path`: the folder, then "<prefix><UUID>" opened
    // O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC with mode 0600 whatever the umask, all the bytes,
    // a flush, the close, the rename over `path`, `beforeFolderFlush` (when given; its error
    // passes through unchanged) and the folder's flush. The temporary file is removed on every
    // way out; nothing is removed when it could not be created. Throws Failure.
    void write(const QString &path, QByteArrayView data, const std::function<void()> &beforeFolderFlush = {}) const;

    // The UUID part of the next temporary name; replaceable so that a test can plant a file there.
    std::function<QString()> uniqueSuffix;

private:
    QString m_temporaryPrefix;
};
