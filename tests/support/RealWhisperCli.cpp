// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealWhisperCli.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace real_whisper_cli {

// Returns the path of whisper-cli under a folder fixed at compile time if it is executable there;
// otherwise it fails the running test with the text of failure.txt, or with a message naming the
// path, and returns nothing.
std::optional<QString> executable()
{
    const QString folder = QStringLiteral(QUORVANTIS_REAL_WHISPER_FOLDER);
    const QString path = folder + QStringLiteral("/build/bin/whisper-cli");
    if (QFileInfo(path).isExecutable())
        return path;
    QFile failure(folder + QStringLiteral("/failure.txt"));
    if (failure.open(QIODevice::ReadOnly))
        ADD_FAILURE() << failure.readAll().toStdString();
    else
        ADD_FAILURE() << "The real whisper-cli has not been built: build the target real-whisper-cli ("
                      << path.toStdString() << ").";
    // ADD_FAILURE does not end the test, so the caller must stop on an empty result.
    return std::nullopt;
}

} // namespace real_whisper_cli
