// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/support/FileModes.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// An installed copy for the updater to replace: a small executable script in a temporary folder
// of its own, as $APPIMAGE would name it. A copy made by script() records, when run, its version,
// its process and session identifiers and its arguments, one field a line, in the file beside it
// named by `reportName`.
class StandInCopy {
public:
    static inline const QString reportName = QStringLiteral("started.txt");

    explicit StandInCopy(const QByteArray &version = "1.0.0", int mode = 0750)
    {
        QFile copy(path());
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write(script(version)) >= 0);
        copy.close();
        EXPECT_EQ(::chmod(QFile::encodeName(path()).constData(), mode_t(mode)), 0);
    }

    // The script of a copy of `version`.
    static QByteArray script(const QByteArray &version)
    {
        return "#!/bin/sh\n"
               "# A stand-in copy of version " + version + ".\n"
               "read -r pid comm state ppid pgrp session rest < /proc/$$/stat\n"
               "printf '%s\\n%s\\n%s\\n%s\\n' '" + version + "' \"$$\" \"$session\" \"$*\" > \"$(dirname \"$0\")/"
            + reportName.toUtf8() + ".tmp\"\n"
               "mv \"$(dirname \"$0\")/" + reportName.toUtf8() + ".tmp\" \"$(dirname \"$0\")/" + reportName.toUtf8() + "\"\n";
    }

    QString path() const { return m_folder.filePath(QStringLiteral("Quorvantis.AppImage")); }
    QString folder() const { return m_folder.path(); }
    QByteArray bytes() const
    {
        QFile copy(path());
        return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
    }
    int mode() const { return fileMode(path()); }
    // Whatever else lies in the folder: staging files above all.
    QStringList strays() const
    {
        QStringList names = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("Quorvantis.AppImage"));
        return names;
    }

private:
    QTemporaryDir m_folder;
};
