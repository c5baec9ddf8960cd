// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

// What the process writes to standard error or standard output while it lives, read through a
// file put in place of the stream's descriptor: a component's lines are checked as they really go
// out.
class StandardStreamLines {
public:
    explicit StandardStreamLines(FILE *stream)
        : m_stream(stream)
    {
        EXPECT_TRUE(m_file.open());
        std::fflush(m_stream);
        m_saved = dup(fileno(m_stream));
        dup2(m_file.handle(), fileno(m_stream));
    }
    ~StandardStreamLines()
    {
        std::fflush(m_stream);
        dup2(m_saved, fileno(m_stream));
        close(m_saved);
    }
    StandardStreamLines(const StandardStreamLines &) = delete;
    StandardStreamLines &operator=(const StandardStreamLines &) = delete;

    // The lines written since the last call.
    std::vector<std::string> takeLines()
    {
        std::fflush(m_stream);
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
    FILE *m_stream;
    QTemporaryFile m_file;
    int m_saved = -1;
    qint64 m_readUpTo = 0;
};

struct StandardErrorLines : StandardStreamLines {
    StandardErrorLines() : StandardStreamLines(stderr) {}
};

struct StandardOutputLines : StandardStreamLines {
    StandardOutputLines() : StandardStreamLines(stdout) {}
};
