// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/projects/ProjectStore.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// A projects.json in the default place of a temporary home.
namespace ProjectStoreTest {
inline const QString changedOnDisk = QStringLiteral("Project settings changed on disk. Restart Quorvantis before making changes.");

// Sets only the id, name and path and leaves the other fields at their defaults, so comparing with
// it also shows that nothing else was filled in.
inline RecProject project(const char *id, const char *name, std::optional<QString> path = std::nullopt)
{
    return RecProject { .id = QString::fromUtf8(id), .name = QString::fromUtf8(name), .path = std::move(path) };
}

class ProjectStoreFile : public testing::Test {
protected:
    // Declared first because folder and document are computed from it when the fixture is built.
    TemporaryHome home;
    const QString folder = home.filePath(QStringLiteral(".tavro/quorvantis"));
    const QString document = folder + QStringLiteral("/projects.json");

    // A failed assertion leaves only this helper, not the calling test. The file closes on return,
    // so a store created afterwards reads the complete bytes.
    void writeDocument(const QByteArray &bytes) const
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QByteArray readDocument() const
    {
        QFile file(document);
        // The marker tells a missing document from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    // The message a change fails with, "no failure" when it goes through.
    template<typename Change>
    static QString failureOf(Change change)
    {
        // Only failures meant for the user are turned into text; another exception fails the test.
        try {
            change();
        } catch (const UserFacingError &error) {
            return error.description();
        }
        return QStringLiteral("no failure");
    }
};
}
