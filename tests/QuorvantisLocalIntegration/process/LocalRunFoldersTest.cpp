// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/process/LocalRunFolders.h>

#include <tests/support/LoggedWarnings.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

bool writeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4;
}

// A run folder left by an application that was killed during the run, with a copy of its audio in
// a folder its recognizer made unlistable: gone at the next start, and nothing else of the state
// folder with it.
TEST(LocalRunFolders, WhatAnEarlierRunLeftIsRemovedAtTheNextStart)
{
    const TemporaryHome state;
    const QString runtime = local_run_folders::runtimeFolder(state.path());
    EXPECT_EQ(runtime, state.filePath(QStringLiteral("local-runtime")));
    const QString leftover = runtime + QStringLiteral("/5f0c1a8e-7d43-4b8e-9a53-0d6c2c8e4f11");
    ASSERT_TRUE(QDir().mkpath(leftover + QStringLiteral("/kept")));
    ASSERT_TRUE(writeFile(leftover + QStringLiteral("/input.wav")));
    ASSERT_TRUE(writeFile(leftover + QStringLiteral("/kept/input.wav")));
    ASSERT_EQ(chmod(QFile::encodeName(leftover + QStringLiteral("/kept")).constData(), 0300), 0);
    ASSERT_TRUE(writeFile(state.filePath(QStringLiteral("library.json"))));

    const LoggedWarnings warnings(QStringLiteral("Local transcription:"));
    EXPECT_TRUE(local_run_folders::removeLeftovers(runtime));
    EXPECT_FALSE(QFileInfo::exists(runtime));
    EXPECT_TRUE(QFileInfo::exists(state.filePath(QStringLiteral("library.json"))));
    EXPECT_TRUE(warnings.lines().isEmpty());
}

// A run folder that cannot be removed (here a link in its place, which is never followed) is
// logged by its own name, never by the path of the user's state folder.
TEST(LocalRunFolders, ARemovalThatFailsIsLoggedByTheFoldersNameAlone)
{
    const TemporaryHome state;
    const QString runtime = local_run_folders::runtimeFolder(state.path());
    ASSERT_TRUE(QDir().mkpath(runtime));
    const QString folder = runtime + QStringLiteral("/step-1234");
    ASSERT_TRUE(QFile::link(state.path(), folder));

    const LoggedWarnings warnings(QStringLiteral("Local transcription:"));
    local_run_folders::remove(folder);
    EXPECT_EQ(warnings.lines(),
        QStringList {QStringLiteral("Local transcription: the run folder step-1234 could not be removed")});
    EXPECT_TRUE(QFileInfo(folder).isSymLink());
}

} // namespace
