// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

// What the process writes to standard error while it lives, read through a file put in place of
// descriptor 2: a component's lines are checked as they really go out.
class StandardErrorLines {
public:
    StandardErrorLines()
    {
        EXPECT_TRUE(m_file.open());
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardErrorLines()
    {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    StandardErrorLines(const StandardErrorLines &) = delete;
    StandardErrorLines &operator=(const StandardErrorLines &) = delete;

    // The lines written since the last call.
    std::vector<std::string> takeLines()
    {
        std::fflush(stderr);
        QFile file(m_file.fileName());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        file.seek(m_readUpTo);
        const QByteArray written = file.readAll();
        m_readUpTo += written.size();
        std::vector<std::string> lines;
        for (const QByteArray &line : written.split('\n')) {
            if (!line.isEmpty())
                lines.push_back(line.toStdString());
        }
        return lines;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    qint64 m_readUpTo = 0;
};
