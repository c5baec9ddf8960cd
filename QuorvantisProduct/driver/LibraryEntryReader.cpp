// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryEntryReader.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/Json.h>

#include <QThread>

#include <algorithm>
#include <utility>

namespace {
// A thread for each processor, four at most: a launch reads its Library while it builds the window.
BlockingPool &libraryEntryReaderPool()
{
    static BlockingPool pool(QStringLiteral("quorvantis.library-entries"), std::clamp(QThread::idealThreadCount(), 1, 4));
    return pool;
}
}

LibraryEntryReader::~LibraryEntryReader()
{
    for (const std::shared_ptr<StartedRun> &run : m_runs)
        run->wait();
}

void LibraryEntryReader::StartedRun::finish(Run entries, std::exception_ptr why)
{
    const std::lock_guard lock(mutex);
    if (finished)
        return;
    read = std::move(entries);
    failure = std::move(why);
    finished = true;
    done.notify_all();
}

void LibraryEntryReader::StartedRun::wait()
{
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return finished; });
}

void LibraryEntryReader::add(QByteArrayView text, qsizetype position)
{
    m_positions.push_back(position);
    m_gathering.push_back(text);
    m_gatheredBytes += text.size();
    if (m_gatheredBytes >= runBytes)
        startRun();
}

void LibraryEntryReader::startRun()
{
    auto run = std::make_shared<StartedRun>();
    m_runs.push_back(run);
    // The run is waited for through its own slot: it reads the document's bytes, so it must have
    // ended before the reader does, whatever happens to its future.
    // A run the pool drops unrun (it is going: the application ends) ends too, as cancelled, when
    // the last copy of its work goes, so that nobody waits for it for ever.
    const std::shared_ptr<void> endsEitherWay(nullptr, [run](void *) {
        run->finish({}, std::make_exception_ptr(CancellationError()));
    });
    libraryEntryReaderPool().run([run, endsEitherWay, texts = std::exchange(m_gathering, {})] {
        try {
            run->finish(read(texts), {});
        } catch (...) {
            run->finish({}, std::current_exception());
        }
    });
    m_gatheredBytes = 0;
}

LibraryEntryReader::Run LibraryEntryReader::read(const std::vector<QByteArrayView> &texts)
{
    Run run;
    run.entries.reserve(qsizetype(texts.size()));
    for (const QByteArrayView text : texts) {
        try {
            const json::Tree entry(QByteArray::fromRawData(text.data(), text.size()));
            run.entries.append(RecordingItem::fromJson(json::rootObject(entry)));
        } catch (...) {
            run.failures.emplace(run.entries.size(), std::current_exception());
            run.entries.append(RecordingItem());
        }
    }
    return run;
}

void LibraryEntryReader::finishReading()
{
    // The last run, short, is read here while the pool ends the others.
    Run last = read(std::exchange(m_gathering, {}));
    m_entries.reserve(qsizetype(m_positions.size()));
    const auto join = [this](const Run &run) {
        for (const auto &[index, failure] : run.failures)
            m_failures.emplace(m_entries.size() + index, failure);
        m_entries.append(run.entries);
    };
    for (const std::shared_ptr<StartedRun> &run : m_runs) {
        run->wait();
        if (run->failure)
            std::rethrow_exception(run->failure);
        join(run->read);
    }
    m_runs.clear();
    join(last);
}

QList<RecordingItem> LibraryEntryReader::take(const QList<json::TreeObject> &elements)
{
    finishReading();
    if (elements.isEmpty())
        return {};
    const qsizetype first =
        std::lower_bound(m_positions.begin(), m_positions.end(), elements.front().position()) - m_positions.begin();
    Q_ASSERT(first + elements.size() <= m_entries.size() && m_positions[first] == elements.front().position());
    const auto failure = m_failures.lower_bound(first);
    if (failure != m_failures.end() && failure->first < first + elements.size())
        std::rethrow_exception(failure->second);
    if (first == 0 && elements.size() == m_entries.size())
        return std::move(m_entries);
    return m_entries.mid(first, elements.size());
}
