// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/BackgroundWrites.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A private temporary folder for one test: an engine home or a state folder. Removed afterwards.
class TemporaryHome {
public:
    TemporaryHome() { EXPECT_TRUE(m_dir.isValid()); }
    // What the process still writes behind (log lines into this home, the Library files of the
    // drivers released) lands before the folder goes, so that nothing makes it again.
    ~TemporaryHome()
    {
        waitForBackgroundWrites();
        waitForFolderWrites(path());
    }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
};
