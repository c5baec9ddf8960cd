// SPDX-License-Identifier: GPL-3.0-or-later
// Two processes changing one projects.json: each writes under the lock only what it last saw on
// disk, so the later one finds the other's bytes and stops instead of overwriting them.
#include <QuorvantisLib/projects/ProjectStore.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <tests/support/TemporaryHome.h>

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace ProjectStoreProcessesTest {
const QString restart = QStringLiteral("Project settings changed on disk. Restart Quorvantis before making changes.");

// A second process with a store of its own on the document, told when to change it.
class ProjectsWriterProcess {
public:
    ProjectsWriterProcess(const QString &document, const QString &activeId)
    {
        m_process.start(QStringLiteral(QUORVANTIS_PROJECTS_WRITER), { document, activeId });
        EXPECT_EQ(nextLine(), QStringLiteral("loaded"));
    }
    ~ProjectsWriterProcess()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10'000);
    }

    QString change()
    {
        m_process.write("go\n");
        return nextLine();
    }

private:
    QString nextLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10'000))
                return QStringLiteral("(no answer)");
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess m_process;
};

QByteArray projectsDocument(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ProjectStoreProcesses, TheLaterWriterSeesTheOthersBytesAndStops)
{
    TemporaryHome home;
    const QString document = home.filePath(QStringLiteral("projects.json"));
    for (const bool childFirst : { true, false }) {
        SCOPED_TRACE(childFirst ? "the other process writes first" : "this process writes first");
        QFile::remove(document);
        ProjectStore store(document);
        ProjectsWriterProcess other(document, QStringLiteral("theirs"));
        if (childFirst) {
            EXPECT_EQ(other.change(), QStringLiteral("saved"));
            const QByteArray theirs = projectsDocument(document);
            EXPECT_THROW(store.setActive(QStringLiteral("mine")), UserFacingError);
            EXPECT_EQ(store.persistenceError(), restart);
            EXPECT_EQ(projectsDocument(document), theirs);
        } else {
            store.setActive(QStringLiteral("mine"));
            const QByteArray mine = projectsDocument(document);
            EXPECT_EQ(other.change(), QStringLiteral("failed: ") + restart);
            EXPECT_EQ(projectsDocument(document), mine);
        }
    }
}
}
