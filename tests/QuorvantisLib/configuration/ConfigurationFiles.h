// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

// The files of a home the configuration stores read, written and read back by tests.
namespace ConfigurationFiles {

// Helpers that put files into a temporary home, read them back and build process environments from
// literals, with this path relative to the home.
inline const QString kConfigPath = QStringLiteral(".tavro/quorvantis/config.json");

// A failed assertion ends this function but not the calling test, which runs on.
inline void writeFile(const TemporaryHome &home, const QString &relativePath, const QByteArray &contents)
{
    const QString path = home.filePath(relativePath);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(contents), contents.size());
}

// A file that can't be opened gives the same empty result as an empty file.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A repeated name keeps its last value.
inline QProcessEnvironment environmentOf(std::initializer_list<std::pair<const char *, const char *>> variables)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : variables)
        environment.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    return environment;
}

}
