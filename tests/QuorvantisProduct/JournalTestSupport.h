// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductError.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <sys/file.h>
#include <sys/stat.h>

// Checks that `step` fails with the journal's storage sentence.
inline void expectStorageError(const std::function<void()> &step)
{
    try {
        step();
        ADD_FAILURE() << "expected the storage error";
    } catch (const ProductError &error) {
        EXPECT_EQ(error.description(), ProductError::storage().description());
    }
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline bool pathExists(const QString &path)
{
    struct stat status{};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Whether a new descriptor, even in this process, can take the exclusive lock of `path` now.
inline bool canLock(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
}
