// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpensslTool.h"

#include <QFile>
#include <QProcess>

#include <stdexcept>

void runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Error output is merged in so that the exception below carries what the tool complained
    // about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // The wait also fails when the tool could not be started. The exit status is checked before
    // the code because a crash leaves no meaningful code.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("openssl " + arguments.join(QLatin1Char(' ')).toStdString() + ": "
                                 + process.readAll().toStdString());
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    // An empty result means an empty file, since a failed open has thrown.
    return file.readAll();
}
