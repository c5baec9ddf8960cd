// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/companion/CLIRunner.h>

#include <tests/support/FakeSecretStore.h>
#include <tests/support/IncludedRuntime.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/types.h>

// The script a companion stand-in run follows and the reports of its runs, kept in one folder.
class CompanionScript {
public:
    explicit CompanionScript(const QString &folder, const QString &fileName = QStringLiteral("companion-script.json"))
        : m_path(folder + u'/' + fileName)
    {
    }

    static QJsonObject command(const QStringList &arguments, const QJsonArray &steps)
    {
        return QJsonObject { { QStringLiteral("arguments"), QJsonArray::fromStringList(arguments) },
                             { QStringLiteral("steps"), steps } };
    }

    static QJsonObject step(const char *name, const QJsonValue &value)
    {
        return QJsonObject { { QString::fromLatin1(name), value } };
    }

    // The stand-in, and its folder, which stands for the installed application's helper folder.
    static QString standIn() { return QStringLiteral(QUORVANTIS_COMPANION_STAND_IN); }
    static QString standInFolder() { return QFileInfo(standIn()).absolutePath(); }

    // Runs of the installed application's companion, which is the stand-in, with the standard
    // preferences in `preferencesFolder` and no keys. Without an environment of their own they take
    // this process's, in which QUORVANTIS_COMPANION_SCRIPT names the script.
    static CLIRunner::RunServices standInServices(const QString &preferencesFolder)
    {
        auto bundle = std::make_shared<included_runtime::FixedBundle>();
        bundle->helpers = standInFolder();
        return CLIRunner::RunServices {
            .bundle = bundle,
            .preferences = PreferencesSuite::open(QStringLiteral("standard"), preferencesFolder),
            .secrets = std::make_shared<FakeSecretStore>(),
        };
    }

    void write(const QJsonArray &commands, const QString &version = QStringLiteral("0.1.0")) const
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject { { QStringLiteral("version"), version },
                                               { QStringLiteral("commands"), commands } })
                       .toJson());
    }

    const QString &path() const { return m_path; }

    // An environment of only the variable that names this script.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QUORVANTIS_COMPANION_SCRIPT"), m_path);
        return environment;
    }

    // One object per run: arguments, environment, descriptors, processGroup, pid, run.
    QList<QJsonObject> reports() const
    {
        QFile file(m_path + QStringLiteral(".runs.jsonl"));
        QList<QJsonObject> lines;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    lines.append(QJsonDocument::fromJson(line).object());
            }
        }
        return lines;
    }

private:
    QString m_path;
};

// One process as /proc/<pid>/stat shows it.
struct ProcessEntry {
    pid_t pid = 0;
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
};

// Every process this user may see.
inline QList<ProcessEntry> processTable()
{
    QList<ProcessEntry> entries;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool numeric = false;
        const int pid = name.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name may hold spaces and parentheses: the fields follow the last ")".
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 3)
            continue;
        entries.append({ pid, fields[0].isEmpty() ? '?' : fields[0][0], fields[1].toInt(), fields[2].toInt() });
    }
    return entries;
}
