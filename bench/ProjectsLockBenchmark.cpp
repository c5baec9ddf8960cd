// SPDX-License-Identifier: GPL-3.0-or-later
// A change of projects.json while a second process writes the same document under the same record
// lock as fast as it can: the time of one locked write, the other process's bytes compared first.
// Both write the same bytes, so neither finds the document changed and each write waits its turn.
#include <QuorvantisLib/projects/ProjectStore.h>

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
QString contenderLine(QProcess &contender)
{
    while (!contender.canReadLine()) {
        if (!contender.waitForReadyRead(10'000))
            return QStringLiteral("(no answer)");
    }
    return QString::fromUtf8(contender.readLine()).trimmed();
}

void BM_ProjectsWriteAgainstAContender(benchmark::State &state)
{
    const QTemporaryDir folder;
    const QString document = folder.filePath(QStringLiteral("projects.json"));
    {
        ProjectStore seed(document);
        seed.setActive(QStringLiteral("a"));
    }
    ProjectStore store(document);
    QProcess contender;
    contender.start(QStringLiteral(QUORVANTIS_PROJECTS_WRITER), { document, QStringLiteral("--contend") });
    if (contenderLine(contender) != QStringLiteral("loaded")) {
        state.SkipWithError("the contending writer did not start");
        return;
    }
    for (auto _ : state) {
        try {
            store.setActive(QStringLiteral("a"));
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    contender.write("stop\n");
    const QString ended = contenderLine(contender);
    contender.waitForFinished(10'000);
    if (!ended.startsWith(QStringLiteral("saved "))) {
        state.SkipWithError(("the contending writer failed: " + ended.toStdString()).c_str());
        return;
    }
    state.counters["contenderWrites"] = ended.mid(6).toDouble();
}
BENCHMARK(BM_ProjectsWriteAgainstAContender)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
}
