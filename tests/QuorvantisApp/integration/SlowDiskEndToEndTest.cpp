// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable recording locally with its speech model on a slow disk (a network home, a
// disk that has to wake up): every file call on the model's folder takes half a second or more.
// The microphone opens when the user starts, the window and the control socket keep answering,
// and checks that refuse the model after the capture began end it with their sentence and keep
// its audio. Storage that stops answering refuses a start once the checks' limit passed, and
// holds no later start, local or hosted. The Library's own folder silent at a stop freezes
// nothing: the microphone closes at once and the recording keeps what was said up to the stop;
// silent at Play, it freezes nothing either, and Play ends by its limit; silent at a start, the
// start is refused by its limit; silent only to the main thread, at a stop or during playback, it
// freezes nothing, since the main thread makes no file call there. A hosted Library silent at a
// stop or at a preference change that writes its outbox freezes nothing. A state folder silent at
// a quit does not hold it. In hosted mode, neither the making of the hosted driver nor a quit waits
// on a folder of the hosted Library that stopped answering.
#include <tests/QuorvantisApp/integration/AccessibleApplication.h>
#include <tests/QuorvantisApp/integration/ApplicationControl.h>
#include <tests/QuorvantisApp/integration/LocalHostedService.h>
#include <tests/doubles/http-stand-in/HttpFault.h>

#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>
#include <QuorvantisProduct/capture/CaptureStartLimit.h>
#include <QuorvantisProduct/capture/PreparingProvider.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/playback/PlaybackFileLook.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

// Last: X11's macros clash with Qt's names.
#include <tests/support/WindowPings.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace SlowDiskEndToEndTest {

using namespace application_control;

// The environment that makes every file call below `folder` wait `delay` in the application.
QProcessEnvironment slowDisk(const QString &folder, std::chrono::milliseconds delay)
{
    QProcessEnvironment environment;
    environment.insert(u"LD_PRELOAD"_s, QStringLiteral(QUORVANTIS_SLOW_FILES));
    environment.insert(u"SLOW_FILES_FOLDER"_s, folder);
    environment.insert(u"SLOW_FILES_DELAY_MS"_s, QString::number(delay.count()));
    // A sanitized build lets a library be loaded before its own runtime only when told so.
    environment.insert(u"ASAN_OPTIONS"_s, u"verify_asan_link_order=0"_s);
    return environment;
}

// Storage that stops answering, as a network mount whose server went away: every file call of the
// application on `folder` waits until release().
class StuckStorage {
public:
    StuckStorage()
    {
        if (mkfifo(QFile::encodeName(m_fifo).constData(), 0600) != 0)
            ADD_FAILURE() << "cannot make " << m_fifo.toStdString();
    }
    ~StuckStorage()
    {
        if (m_released >= 0)
            close(m_released);
    }
    StuckStorage(const StuckStorage &) = delete;
    StuckStorage &operator=(const StuckStorage &) = delete;

    QProcessEnvironment environment() const { return environmentHolding(folder.path()); }
    // The same for another folder than `folder`.
    QProcessEnvironment environmentHolding(const QString &held) const
    {
        QProcessEnvironment environment = slowDisk(held, 0ms);
        environment.insert(u"SLOW_FILES_HOLD"_s, m_fifo);
        return environment;
    }
    // The same where only the main thread's calls wait, its closes of files in `held` too: a test
    // sees any file call the main thread makes there.
    QProcessEnvironment environmentHoldingTheMainThread(const QString &held) const
    {
        QProcessEnvironment environment = environmentHolding(held);
        environment.insert(u"SLOW_FILES_MAIN_THREAD"_s, u"1"_s);
        return environment;
    }
    // Every held call passes, and every later one at once.
    void release()
    {
        if (m_released < 0)
            m_released = open(QFile::encodeName(m_fifo).constData(), O_RDWR | O_CLOEXEC);
    }
    // The storage stops answering again: every later call waits.
    void hold()
    {
        if (m_released >= 0)
            close(std::exchange(m_released, -1));
    }

    const TemporaryHome folder;

private:
    const TemporaryHome m_elsewhere;
    const QString m_fifo = m_elsewhere.filePath(u"release"_s);
    int m_released = -1;
};

// How many threads of the process `pid` bear `name` (as the system keeps it: 15 bytes at most).
qsizetype threadsNamed(qint64 pid, const QString &name)
{
    qsizetype named = 0;
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + task + u"/comm"_s);
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll().trimmed()) == name)
            ++named;
    }
    return named;
}

// Whether the process `pid` holds a record stream of the sound server: its microphone is open.
bool recordsFromTheMicrophone(qint64 pid)
{
    QProcess pactl;
    pactl.start(u"pactl"_s, {u"list"_s, u"source-outputs"_s});
    if (!pactl.waitForFinished(10'000)) {
        ADD_FAILURE() << "pactl did not answer";
        return true;
    }
    return pactl.readAllStandardOutput().contains("application.process.id = \"" + QByteArray::number(pid) + "\"");
}

// One request sent now, answered later (or given up after `patience`); the time it took once it is.
class PendingRequest {
public:
    PendingRequest(const QString &socket, const QString &operation, const QJsonObject &parameters = {},
                   std::chrono::milliseconds patience = 5s)
        : m_answer(controlTestClient::exchange(
              socket,
              {QJsonDocument(QJsonObject {{u"version"_s, 1}, {u"id"_s, u"pending"_s}, {u"operation"_s, operation},
                                          {u"parameters"_s, parameters}})
                   .toJson(QJsonDocument::Compact)
               + '\n'},
              0ms, patience))
    {
        m_sent.start();
        m_watcher.setFuture(m_answer);
        QObject::connect(&m_watcher, &QFutureWatcherBase::finished, [this] { m_took = m_sent.elapsed(); });
    }

    bool isAnswered() const { return m_took.has_value(); }
    std::chrono::milliseconds sinceSent() const { return std::chrono::milliseconds(m_sent.elapsed()); }
    std::chrono::milliseconds took() const { return std::chrono::milliseconds(m_took.value_or(-1)); }
    QJsonObject answer() const { return QJsonDocument::fromJson(m_answer.result()).object(); }

private:
    QFuture<QByteArray> m_answer;
    QFutureWatcher<QByteArray> m_watcher;
    QElapsedTimer m_sent;
    std::optional<qint64> m_took;
};

// The application over a SignedInLocalRecording in `data`, its file calls as the slow-files
// environment `storage` says.
struct RecordingLocallyIn {
    RecordingLocallyIn(const TemporaryHome &data, QProcessEnvironment storage)
        : socket(data.filePath(u"Quorvantis/control/control.sock"_s))
    {
        storage.insert(u"XDG_DATA_HOME"_s, data.path());
        application.emplace(QStringLiteral(QUORVANTIS_APP), QStringList{}, storage);
    }

    testing::AssertionResult started()
    {
        if (!application->waitForWindow(u"Quorvantis"_s))
            return testing::AssertionFailure() << "no window: " << application->standardError().constData();
        return SignedInLocalRecording::isRestored(socket);
    }

    const QString socket;
    std::optional<ApplicationProcess> application;
};

// The entries of the Library file in the state folder `state`.
QJsonArray libraryFileEntries(const QString &state)
{
    QFile file(QDir(state).filePath(u"Local Library/library.json"_s));
    return QJsonDocument::fromJson(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray())
        .object()
        .value(u"recordings"_s)
        .toArray();
}

// The application recording locally with the recognizer stand-in's model, which says "hello from
// the tone", in a folder whose every file call waits `delay`.
struct ModelOnASlowDisk {
    explicit ModelOnASlowDisk(std::chrono::milliseconds delay)
        : launched(
              u"hello from the tone"_s,
              [this](ProductPreferences &preferences) { preferences.localModelPath = slow.filePath(u"model.bin"_s); },
              [this](const QString &) { stand_in::writeModel(slow.filePath(u"model.bin"_s), {.text = u"hello from the tone"_s}); },
              slowDisk(slow.path(), delay))
    {
    }

    const TemporaryHome slow;
    SignedInLocalApplication launched;
};

// 3 s asked with the model's checks taking about 2.5 s: the capture holds close to 3 s, not what
// was left after the checks, and "status" is answered at once all the while.
TEST(SlowDiskEndToEnd, ACaptureOfAModelOnASlowDiskStartsAtOnce)
{
    ModelOnASlowDisk arranged(500ms);
    SignedInLocalApplication &launched = arranged.launched;
    ASSERT_TRUE(launched.started());
    const QString &socket = launched.socket;

    const PendingRequest start(socket, u"recording.start"_s);
    std::chrono::milliseconds slowestStatus{0};
    while (start.sinceSent() < 3s) {
        QElapsedTimer asked;
        asked.start();
        const QJsonObject status = controlRequest(socket, u"status"_s);
        EXPECT_TRUE(status.value(u"ok"_s).toBool());
        slowestStatus = std::max(slowestStatus, std::chrono::milliseconds(asked.elapsed()));
        runUntil([] { return false; }, 50ms);
    }
    ASSERT_TRUE(runUntil([&start] { return start.isAnswered(); }, 10s));
    EXPECT_TRUE(start.answer().value(u"ok"_s).toBool()) << QJsonDocument(start.answer()).toJson().constData();
    // The start is answered once the checks gave their verdict: the disk was slow indeed.
    EXPECT_GE(start.took(), 1500ms);
    EXPECT_LT(slowestStatus, 1000ms);

    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s) << launched.process().standardError().constData();
    const QJsonObject newest = newestRecordingOnceFinal(socket, 30s);
    EXPECT_EQ(newest.value(u"transcriptionState"_s).toString(), u"complete"_s) << QJsonDocument(newest).toJson().constData();
    EXPECT_EQ(newest.value(u"rawText"_s).toString(), u"hello from the tone"_s);
    EXPECT_GT(newest.value(u"duration"_s).toDouble(), 2.0);
    EXPECT_TRUE(launched.process().terminate());
}

// A recording stopped while its model's storage does not answer waits for the model's checks; a
// SIGTERM meanwhile waits too, saying why, and is not lost: the application ends by itself once
// the storage answers and the recording is saved.
TEST(SlowDiskEndToEnd, ASigtermWhileTheModelsStorageHangsIsKeptUntilItAnswers)
{
    ModelOnASlowDisk arranged(1000ms);
    SignedInLocalApplication &launched = arranged.launched;
    ASSERT_TRUE(launched.started());
    const QString &socket = launched.socket;

    const PendingRequest start(socket, u"recording.start"_s);
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 5s), u"recording"_s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(::kill(pid_t(launched.process().pid()), SIGTERM), 0);
    const QJsonObject waiting = resultOnceIt(
        socket, u"status"_s, [](const QJsonObject &status) { return !status.value(u"error"_s).isNull(); }, 5s);
    EXPECT_EQ(waiting.value(u"phase"_s).toString(), u"finalizing"_s) << QJsonDocument(waiting).toJson().constData();
    EXPECT_EQ(waiting.value(u"error"_s).toString(),
              u"Finish recording and wait for current work to complete before updating or quitting."_s);

    EXPECT_EQ(launched.process().waitForExit(30s), 0) << launched.process().standardError().constData();
}

// A recording stopped while its model's storage has stopped answering for good: a SIGTERM is not
// held by the checks' whole limit. Once the quit's shorter one passes, the recording is saved as
// failed, with its audio, and the application ends.
TEST(SlowDiskEndToEnd, ASigtermWhileAStoppedRecordingsChecksAreStuckQuitsWithItsAudioKept)
{
    ModelOnASlowDisk arranged(std::chrono::minutes(10));
    SignedInLocalApplication &launched = arranged.launched;
    ASSERT_TRUE(launched.started());
    const QString &socket = launched.socket;

    const PendingRequest start(socket, u"recording.start"_s);
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 1s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    QElapsedTimer signalled;
    signalled.start();
    ASSERT_EQ(::kill(pid_t(launched.process().pid()), SIGTERM), 0);

    EXPECT_EQ(launched.process().waitForExit(PreparingProvider::kCheckLimitWhileQuitting + 10s), 0)
        << launched.process().standardError().constData();
    EXPECT_LT(std::chrono::milliseconds(signalled.elapsed()), PreparingProvider::kCheckLimitWhileQuitting + 5s);
    const QJsonArray recordings = libraryFileEntries(launched.state);
    ASSERT_EQ(recordings.size(), 1) << QJsonDocument(recordings).toJson().constData();
    const QJsonObject kept = recordings.first().toObject();
    EXPECT_EQ(kept.value(u"transcriptionState"_s).toString(), u"failed"_s) << QJsonDocument(kept).toJson().constData();
    EXPECT_TRUE(QFileInfo::exists(QUrl(kept.value(u"audioURL"_s).toString()).toLocalFile()))
        << QJsonDocument(kept).toJson().constData();
}

// The model on storage that stops answering for good: a start whose checks hang, cancelled,
// leaves them waiting on the storage, which does not hold the quit: SIGTERM ends the application
// within seconds.
TEST(SlowDiskEndToEnd, SigtermWhileTheModelsStorageHangsQuits)
{
    ModelOnASlowDisk arranged(std::chrono::minutes(10));
    SignedInLocalApplication &launched = arranged.launched;
    ASSERT_TRUE(launched.started());
    const QString &socket = launched.socket;

    const PendingRequest start(socket, u"recording.start"_s);
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 5s), u"recording"_s);
    EXPECT_TRUE(controlRequest(socket, u"recording.cancel"_s).value(u"ok"_s).toBool());
    EXPECT_EQ(phaseOnceItIs(socket, u"ready"_s, 5s), u"ready"_s);

    ASSERT_EQ(::kill(pid_t(launched.process().pid()), SIGTERM), 0);
    EXPECT_EQ(launched.process().waitForExit(5s), 0) << launched.process().standardError().constData();
}

// A model the checks refuse a second or two after the microphone opened: the start is answered as
// refused with the model's sentence, the microphone is closed, and what was said is in the
// Library as a recording whose transcription failed.
TEST(SlowDiskEndToEnd, AModelRefusedAfterTheCaptureBeganEndsItAndKeepsItsAudio)
{
    const TemporaryHome slow;
    const auto notAModel = [&slow](const QString &) {
        QFile model(slow.filePath(u"model.bin"_s));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write(QByteArray("not a speech model ").repeated(100));
    };
    SignedInLocalApplication launched(
        u"hello from the tone"_s,
        [&slow](ProductPreferences &preferences) { preferences.localModelPath = slow.filePath(u"model.bin"_s); },
        notAModel, slowDisk(slow.path(), 1000ms));
    ASSERT_TRUE(launched.started());
    const QString &socket = launched.socket;

    const QString sentence = LocalTranscriptionError(LocalTranscriptionError::Case::model).description();
    const QJsonObject refused = controlRequest(socket, u"recording.start"_s);
    EXPECT_FALSE(refused.value(u"ok"_s).toBool());
    EXPECT_EQ(refused.value(u"error"_s).toObject().value(u"code"_s).toString(), u"unavailable"_s);
    EXPECT_EQ(refused.value(u"error"_s).toObject().value(u"message"_s).toString(), sentence)
        << QJsonDocument(refused).toJson().constData();

    const QJsonObject status = controlRequest(socket, u"status"_s).value(u"result"_s).toObject();
    EXPECT_EQ(status.value(u"phase"_s).toString(), u"ready"_s);
    EXPECT_EQ(status.value(u"error"_s).toString(), sentence);
    EXPECT_EQ(status.value(u"detail"_s), QJsonValue(QJsonValue::Null));
    const qint64 pid = launched.process().pid();
    EXPECT_TRUE(runUntilAskingEvery(100ms, [pid] { return !recordsFromTheMicrophone(pid); }, 5s));

    const QJsonObject newest = newestRecording(socket);
    EXPECT_EQ(newest.value(u"transcriptionState"_s).toString(), u"failed"_s) << QJsonDocument(newest).toJson().constData();
    EXPECT_GT(newest.value(u"duration"_s).toDouble(), 0.5);
    EXPECT_TRUE(launched.process().terminate());
}

// Five starts cancelled while their checks wait on a model whose storage stopped answering keep
// no later start waiting; a stuck start that is stopped ends by the checks' limit with its audio in
// the Library and the storage named; then a local start with a model on a disk that answers, and a
// hosted start, record as ever.
TEST(SlowDiskEndToEnd, StorageThatStopsAnsweringHoldsNoLaterStart)
{
    StuckStorage stuck;
    const QString stuckModel = stuck.folder.filePath(u"model.bin"_s);
    stand_in::writeModel(stuckModel, {.text = u"hello from the tone"_s});
    const TemporaryHome data;
    LocalHostedService service(data.path());
    ASSERT_TRUE(service.signIn());
    saveLocalRecordingPreferences(data.path(), service.api(), u"hello from the tone"_s,
                                  [&stuckModel](ProductPreferences &preferences) { preferences.localModelPath = stuckModel; });
    QProcessEnvironment environment = stuck.environment();
    environment.insert(service.environment(data.path()));
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, environment);
    const QString socket = data.filePath(u"Quorvantis/control/control.sock"_s);
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s)) << application.standardError().constData();
    const auto canRecord = [](const QJsonObject &account) { return account.value(u"canRecord"_s).toBool(); };
    ASSERT_TRUE(canRecord(resultOnceIt(socket, u"account.status"_s, canRecord, 20s)));

    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const PendingRequest start(socket, u"recording.start"_s);
        ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s) << application.standardError().constData();
        EXPECT_TRUE(controlRequest(socket, u"recording.cancel"_s).value(u"ok"_s).toBool());
        ASSERT_TRUE(runUntil([&start] { return start.isAnswered(); }, 10s));
        ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, 10s), u"ready"_s);
    }

    // Answered once the checks gave their verdict.
    // One thread holds the look at the model that its storage never answers; no round added one.
    EXPECT_LE(threadsNamed(application.pid(), u"quorvantis.star"_s), 2);

    const PendingRequest stuckStart(socket, u"recording.start"_s);
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 1s);
    QElapsedTimer stopped;
    stopped.start();
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, PreparingProvider::kCheckLimit + 10s), u"ready"_s);
    EXPECT_LT(std::chrono::milliseconds(stopped.elapsed()), PreparingProvider::kCheckLimit + 5s);
    const QJsonObject status = controlRequest(socket, u"status"_s).value(u"result"_s).toObject();
    EXPECT_EQ(status.value(u"error"_s).toString(),
              u"The speech model's disk is not answering. Try again once it answers, or choose a model on another "
              "disk in Settings."_s)
        << QJsonDocument(status).toJson().constData();
    const QJsonObject kept = newestRecordingOnceFinal(socket, 10s);
    EXPECT_EQ(kept.value(u"transcriptionState"_s).toString(), u"failed"_s) << QJsonDocument(kept).toJson().constData();
    EXPECT_GT(kept.value(u"duration"_s).toDouble(), 0.5);

    const QString answeringModel = data.filePath(u"model.bin"_s);
    EXPECT_TRUE(controlRequest(socket, u"preferences.set"_s, {{u"localModelPath"_s, answeringModel}}).value(u"ok"_s).toBool());
    for (const QString &mode : {u"local"_s, u"hosted"_s}) {
        SCOPED_TRACE(mode.toStdString());
        EXPECT_TRUE(controlRequest(socket, u"preferences.set"_s, {{u"mode"_s, mode}}).value(u"ok"_s).toBool());
        // The hosted mode asks the service for the account first.
        const auto canRecordThere = [&mode](const QJsonObject &account) {
            return account.value(u"canRecord"_s).toBool()
                && (mode == u"local"_s || !account.value(u"offlineProfile"_s).toBool());
        };
        const QJsonObject account = resultOnceIt(socket, u"account.status"_s, canRecordThere, 20s);
        ASSERT_TRUE(canRecordThere(account)) << QJsonDocument(account).toJson().constData();
        const QJsonObject started = controlRequest(socket, u"recording.start"_s);
        ASSERT_TRUE(started.value(u"ok"_s).toBool()) << QJsonDocument(started).toJson().constData();
        ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
        runUntil([] { return false; }, 1s);
        EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
        ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s) << application.standardError().constData();
        const QJsonObject newest = newestRecordingOnceFinal(socket, 10s);
        EXPECT_EQ(newest.value(u"transcriptionState"_s).toString(), u"complete"_s)
            << QJsonDocument(newest).toJson().constData();
    }
    stuck.release();
    EXPECT_TRUE(application.terminate()) << application.standardError().constData();
}

// The Library's disk fills 3 s into a recording: the recording ends as failed and its journal's
// failure is told; a SIGTERM then ends the application at once, since nothing is at risk, and the
// next launch, with room again, lists what the journal kept.
TEST(SlowDiskEndToEnd, ADiskThatFillsDuringARecordingHoldsNoQuitAndItsAudioIsListedNextTime)
{
    const TemporaryHome data;
    const TemporaryHome elsewhere;
    const SignedInLocalRecording arrangement(data.path(), u"hello from the tone"_s);
    const QString state = data.filePath(u"Quorvantis"_s);
    const QString full = elsewhere.filePath(u"full"_s);
    QProcessEnvironment fills = slowDisk(QDir(state).filePath(u"Local Library"_s), 0ms);
    fills.insert(u"SLOW_FILES_FULL"_s, full);
    std::optional<RecordingLocallyIn> launched(std::in_place, data, fills);
    ASSERT_TRUE(launched->started());

    EXPECT_TRUE(controlRequest(launched->socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(launched->socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 3s);
    ASSERT_TRUE(QFile(full).open(QIODevice::WriteOnly));
    const QJsonObject failed = resultOnceIt(
        launched->socket, u"status"_s,
        [](const QJsonObject &status) { return status.value(u"phase"_s).toString() == u"failed"_s; }, 15s);
    ASSERT_EQ(failed.value(u"phase"_s).toString(), u"failed"_s) << QJsonDocument(failed).toJson().constData();

    QElapsedTimer signalled;
    signalled.start();
    ASSERT_EQ(::kill(pid_t(launched->application->pid()), SIGTERM), 0);
    EXPECT_EQ(launched->application->waitForExit(10s), 0) << launched->application->standardError().constData();
    EXPECT_LT(std::chrono::milliseconds(signalled.elapsed()), 10s);

    ASSERT_TRUE(QFile::remove(full));
    launched.reset();
    launched.emplace(data, QProcessEnvironment());
    ASSERT_TRUE(launched->started());
    const QJsonArray listed =
        resultOnceIt(launched->socket, u"recordings.list"_s,
                     [](const QJsonObject &list) { return !list.value(u"items"_s).toArray().isEmpty(); }, 10s)
            .value(u"items"_s)
            .toArray();
    ASSERT_FALSE(listed.isEmpty());
    const QJsonObject kept = listed.first().toObject();
    EXPECT_GT(kept.value(u"duration"_s).toDouble(), 2.0) << QJsonDocument(listed).toJson().constData();
    EXPECT_TRUE(launched->application->terminate());
}

// Nine starts whose models lie on storage that stopped answering, each cancelled while its checks
// wait there, take no thread a later start needs: a start with a model on a disk that answers
// then records and is transcribed.
TEST(SlowDiskEndToEnd, NineStartsStuckOnSilentStorageHoldNoLaterStart)
{
    StuckStorage stuck;
    const TemporaryHome data;
    const SignedInLocalRecording arrangement(data.path(), u"hello from the tone"_s);
    for (int model = 1; model <= 9; ++model)
        stand_in::writeModel(stuck.folder.filePath(u"model-%1.bin"_s.arg(model)), {.text = u"hello from the tone"_s});
    RecordingLocallyIn launched(data, stuck.environment());
    ASSERT_TRUE(launched.started());
    const QString &socket = launched.socket;

    for (int model = 1; model <= 9; ++model) {
        SCOPED_TRACE(model);
        const QString path = stuck.folder.filePath(u"model-%1.bin"_s.arg(model));
        ASSERT_TRUE(controlRequest(socket, u"preferences.set"_s, {{u"localModelPath"_s, path}}).value(u"ok"_s).toBool());
        const PendingRequest start(socket, u"recording.start"_s);
        ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
        EXPECT_TRUE(controlRequest(socket, u"recording.cancel"_s).value(u"ok"_s).toBool());
        ASSERT_TRUE(runUntil([&start] { return start.isAnswered(); }, 10s));
        ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, 10s), u"ready"_s);
    }

    ASSERT_TRUE(controlRequest(socket, u"preferences.set"_s, {{u"localModelPath"_s, data.filePath(u"model.bin"_s)}})
                    .value(u"ok"_s)
                    .toBool());
    const QJsonObject started = controlRequest(socket, u"recording.start"_s);
    ASSERT_TRUE(started.value(u"ok"_s).toBool()) << QJsonDocument(started).toJson().constData();
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 1s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s) << launched.application->standardError().constData();
    const QJsonObject newest = newestRecordingOnceFinal(socket, 10s);
    EXPECT_EQ(newest.value(u"transcriptionState"_s).toString(), u"complete"_s) << QJsonDocument(newest).toJson().constData();
    EXPECT_EQ(newest.value(u"rawText"_s).toString(), u"hello from the tone"_s);
    stuck.release();
    EXPECT_TRUE(launched.application->terminate()) << launched.application->standardError().constData();
}

// The model's storage stops answering after the start, while the capture records: after Stop, a
// SIGTERM ends the application within seconds, the recording kept as failed with its audio.
TEST(SlowDiskEndToEnd, ASigtermWhileTheFinalTranscriptionHangsOnSilentStorageQuitsWithTheAudioKept)
{
    StuckStorage stuck;
    const TemporaryHome data;
    const QString model = stuck.folder.filePath(u"model.bin"_s);
    stand_in::writeModel(model, {.text = u"hello from the tone"_s});
    const SignedInLocalRecording arrangement(data.path(), u"hello from the tone"_s,
                                             [&model](ProductPreferences &preferences) { preferences.localModelPath = model; });
    stuck.release();
    RecordingLocallyIn launched(data, stuck.environment());
    ASSERT_TRUE(launched.started());
    const QString &socket = launched.socket;

    const QJsonObject started = controlRequest(socket, u"recording.start"_s);
    ASSERT_TRUE(started.value(u"ok"_s).toBool()) << QJsonDocument(started).toJson().constData();
    runUntil([] { return false; }, 1s);
    stuck.hold();
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    QElapsedTimer signalled;
    signalled.start();
    ASSERT_EQ(::kill(pid_t(launched.application->pid()), SIGTERM), 0);

    EXPECT_EQ(launched.application->waitForExit(10s), 0) << launched.application->standardError().constData();
    EXPECT_LT(std::chrono::milliseconds(signalled.elapsed()), 10s);
    const QJsonArray recordings = libraryFileEntries(data.filePath(u"Quorvantis"_s));
    ASSERT_EQ(recordings.size(), 1) << QJsonDocument(recordings).toJson().constData();
    const QJsonObject kept = recordings.first().toObject();
    EXPECT_EQ(kept.value(u"transcriptionState"_s).toString(), u"failed"_s) << QJsonDocument(kept).toJson().constData();
    EXPECT_TRUE(QFileInfo::exists(QUrl(kept.value(u"audioURL"_s).toString()).toLocalFile()))
        << QJsonDocument(kept).toJson().constData();
    stuck.release();
}

// A model whose storage fails every open with an I/O error is refused as unreadable, not as a file
// that is not a model.
TEST(SlowDiskEndToEnd, AModelThatCannotBeReadIsRefusedSayingSo)
{
    const TemporaryHome failing;
    QProcessEnvironment environment = slowDisk(failing.path(), 0ms);
    environment.insert(u"SLOW_FILES_OPEN_ERROR"_s, QString::number(EIO));
    SignedInLocalApplication launched(
        u"hello from the tone"_s,
        [&failing](ProductPreferences &preferences) { preferences.localModelPath = failing.filePath(u"model.bin"_s); },
        [&failing](const QString &) { stand_in::writeModel(failing.filePath(u"model.bin"_s), {.text = u"hello"_s}); },
        environment);
    ASSERT_TRUE(launched.started());

    const QJsonObject refused = controlRequest(launched.socket, u"recording.start"_s);
    EXPECT_FALSE(refused.value(u"ok"_s).toBool());
    EXPECT_EQ(refused.value(u"error"_s).toObject().value(u"message"_s).toString(),
              LocalTranscriptionError::modelUnreadable().description())
        << QJsonDocument(refused).toJson().constData();
    EXPECT_TRUE(launched.process().terminate());
}

// The window answered each of the window manager's pings since `pings` began within a second.
void expectEveryPingAnsweredInTime(window_pings::Prober &pings)
{
    const std::optional<std::chrono::microseconds> slowestPing = window_pings::longest(pings.stop(1s));
    ASSERT_TRUE(slowestPing) << "a ping was never answered";
    EXPECT_LT(*slowestPing, 1000ms);
}

// The longest "status" at `socket` took, asked every 100 ms for `period`.
std::chrono::milliseconds slowestStatusDuring(const QString &socket, std::chrono::milliseconds period)
{
    std::chrono::milliseconds slowest{0};
    QElapsedTimer asking;
    asking.start();
    while (asking.elapsed() < period.count()) {
        QElapsedTimer asked;
        asked.start();
        EXPECT_TRUE(controlRequest(socket, u"status"_s).value(u"ok"_s).toBool());
        slowest = std::max(slowest, std::chrono::milliseconds(asked.elapsed()));
        runUntil([] { return false; }, 100ms);
    }
    return slowest;
}

// The application recording locally with its Library's folder (or its whole state folder, or only
// the capture engine's home in the Library) on storage that answers until hold() and again after
// release(); silent to every thread, or to the main thread only.
struct LibraryOnStorageThatStops {
    enum class Silent { library, stateFolder, engineHome };
    enum class SilentTo { everyThread, mainThread };

    explicit LibraryOnStorageThatStops(Silent silent = Silent::library, SilentTo to = SilentTo::everyThread)
    {
        stuck.release();
        QProcessEnvironment environment = to == SilentTo::mainThread
            ? stuck.environmentHoldingTheMainThread(silentFolder(silent))
            : stuck.environmentHolding(silentFolder(silent));
        environment.insert(u"XDG_DATA_HOME"_s, data.path());
        application.emplace(QStringLiteral(QUORVANTIS_APP), QStringList(), environment);
    }

    // Whether the window showed and the saved account was restored; the window, then.
    std::optional<Window> started()
    {
        if (!application->waitForWindow(u"Quorvantis"_s) || !SignedInLocalRecording::isRestored(socket))
            return std::nullopt;
        return window_pings::waitForViewableWindow(application->pid(), u"Quorvantis"_s, 15s);
    }

    std::chrono::milliseconds slowestStatusDuring(std::chrono::milliseconds period) const
    {
        return SlowDiskEndToEndTest::slowestStatusDuring(socket, period);
    }

    QJsonArray savedRecordings() const { return libraryFileEntries(state); }

    QString silentFolder(Silent silent) const
    {
        switch (silent) {
        case Silent::library:
            return QDir(state).filePath(u"Local Library"_s);
        case Silent::stateFolder:
            return state;
        case Silent::engineHome:
            return QDir(state).filePath(u"Local Library/core-home"_s);
        }
        return state;
    }

    StuckStorage stuck;
    const TemporaryHome data;
    const QString state = data.filePath(u"Quorvantis"_s);
    const QString socket = QDir(state).filePath(u"control/control.sock"_s);
    const SignedInLocalRecording arrangement{data.path(), u"hello from the tone"_s};
    std::optional<ApplicationProcess> application;
};

// The Library's folder stops answering as the user stops a recording (its disk went away): the
// stop is answered, the microphone closes within a second, the window and "status" keep
// answering, and a SIGTERM meanwhile is kept. Once the folder answers again the application ends,
// and the recording holds what was said up to the stop, none of the silence after it.
TEST(SlowDiskEndToEnd, TheLibrarysFolderSilentAtAStopFreezesNothingAndKeepsTheRecordingToTheStop)
{
    LibraryOnStorageThatStops arranged;
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;

    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    QElapsedTimer recording;
    recording.start();
    runUntil([] { return false; }, 2s);

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    const QJsonObject stopped = controlRequest(socket, u"recording.stop"_s);
    const double recordedAtStop = double(recording.elapsed()) / 1000;
    EXPECT_TRUE(stopped.value(u"ok"_s).toBool()) << QJsonDocument(stopped).toJson().constData();
    const qint64 pid = arranged.application->pid();
    EXPECT_TRUE(runUntilAskingEvery(100ms, [pid] { return !recordsFromTheMicrophone(pid); }, 1s));

    EXPECT_LT(arranged.slowestStatusDuring(4s), 1000ms);
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    EXPECT_LT(arranged.slowestStatusDuring(500ms), 1000ms);
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    EXPECT_EQ(arranged.application->waitForExit(30s), 0) << arranged.application->standardError().constData();
    const QJsonArray recordings = arranged.savedRecordings();
    ASSERT_EQ(recordings.size(), 1) << QJsonDocument(recordings).toJson().constData();
    const QJsonObject kept = recordings.first().toObject();
    EXPECT_GT(kept.value(u"duration"_s).toDouble(), recordedAtStop - 1.0) << QJsonDocument(kept).toJson().constData();
    EXPECT_LT(kept.value(u"duration"_s).toDouble(), recordedAtStop + 0.5) << QJsonDocument(kept).toJson().constData();
    EXPECT_TRUE(QFileInfo::exists(QUrl(kept.value(u"audioURL"_s).toString()).toLocalFile()))
        << QJsonDocument(kept).toJson().constData();
}

// In hosted mode the hosted Library's folder, which holds its outbox, stops answering as the user
// stops a recording, and again as they change a preference that prunes the outbox: "status" and
// the window keep answering all along. Once the folder answers, the recording is kept complete
// and the outbox is written.
TEST(SlowDiskEndToEnd, TheHostedLibrarySilentAtAStopOrAPreferenceChangeFreezesNothing)
{
    StuckStorage stuck;
    stuck.release();
    const TemporaryHome data;
    LocalHostedService service(data.path());
    ASSERT_TRUE(service.signIn());
    saveLocalRecordingPreferences(data.path(), service.api(), u"hello from the tone"_s);
    const QString state = data.filePath(u"Quorvantis"_s);
    const QString hosted = QDir(state).filePath(ProductIdentity::hostedLibrariesFolder());
    QProcessEnvironment environment = stuck.environmentHolding(hosted);
    environment.insert(service.environment(data.path()));
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {}, environment);
    const QString socket = QDir(state).filePath(u"control/control.sock"_s);
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s)) << application.standardError().constData();
    EXPECT_TRUE(controlRequest(socket, u"preferences.set"_s, {{u"mode"_s, u"hosted"_s}}).value(u"ok"_s).toBool());
    const auto canRecordHosted = [](const QJsonObject &account) {
        return account.value(u"canRecord"_s).toBool() && !account.value(u"offlineProfile"_s).toBool();
    };
    ASSERT_TRUE(canRecordHosted(resultOnceIt(socket, u"account.status"_s, canRecordHosted, 20s)));
    const std::optional<Window> window = window_pings::waitForViewableWindow(application.pid(), u"Quorvantis"_s, 15s);
    ASSERT_TRUE(window);

    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 1s);
    stuck.hold();
    {
        window_pings::Prober pings(*window, 50ms);
        const QJsonObject stopped = controlRequest(socket, u"recording.stop"_s);
        EXPECT_TRUE(stopped.value(u"ok"_s).toBool()) << QJsonDocument(stopped).toJson().constData();
        EXPECT_LT(slowestStatusDuring(socket, 3s), 1000ms);
        expectEveryPingAnsweredInTime(pings);
    }
    stuck.release();
    const QJsonObject kept = newestRecordingOnceFinal(socket, 30s);
    EXPECT_EQ(kept.value(u"transcriptionState"_s).toString(), u"complete"_s) << QJsonDocument(kept).toJson().constData();

    const auto outboxWritten = [&hosted] {
        return !QDir(hosted).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty()
            && QFileInfo::exists(QDir(hosted).filePath(QDir(hosted).entryList(QDir::Dirs | QDir::NoDotAndDotDot).first()
                                                       + u"/hosted-outbox.json"_s));
    };
    ASSERT_TRUE(runUntilAskingEvery(100ms, outboxWritten, 10s));
    const QString outbox =
        QDir(hosted).filePath(QDir(hosted).entryList(QDir::Dirs | QDir::NoDotAndDotDot).first() + u"/hosted-outbox.json"_s);
    const QDateTime before = QFileInfo(outbox).lastModified();
    runUntil([] { return false; }, 50ms);
    stuck.hold();
    {
        window_pings::Prober pings(*window, 50ms);
        const QJsonObject changed = controlRequest(socket, u"preferences.set"_s, {{u"pasteRetentionDays"_s, 3}});
        EXPECT_TRUE(changed.value(u"ok"_s).toBool()) << QJsonDocument(changed).toJson().constData();
        EXPECT_LT(slowestStatusDuring(socket, 3s), 1000ms);
        expectEveryPingAnsweredInTime(pings);
    }
    stuck.release();
    EXPECT_TRUE(runUntilAskingEvery(100ms, [&] { return QFileInfo(outbox).lastModified() != before; }, 10s));
    EXPECT_TRUE(application.terminate()) << application.standardError().constData();
}

// A start while the Library's folder does not answer (its disk went away) is refused once the
// start's limit passed, with the sentence of the silent disk, while the window and "status" keep
// answering; it leaves no entry. Once the folder answers, a start records and is transcribed.
TEST(SlowDiskEndToEnd, AStartOnASilentLibraryFolderIsRefusedInTimeAndALaterOneRecords)
{
    LibraryOnStorageThatStops arranged;
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    // Answered as accepted once the control's own wait passed, the start still waiting.
    const PendingRequest start(socket, u"recording.start"_s, {}, CaptureStartLimit::kLimit + 10s);
    EXPECT_LT(arranged.slowestStatusDuring(3s), 1000ms);
    ASSERT_EQ(phaseOnceItIs(socket, u"ready"_s, CaptureStartLimit::kLimit + 10s), u"ready"_s);
    EXPECT_LT(start.sinceSent(), CaptureStartLimit::kLimit + 3s);
    EXPECT_TRUE(start.isAnswered());
    const QJsonObject status = controlRequest(socket, u"status"_s).value(u"result"_s).toObject();
    EXPECT_EQ(status.value(u"error"_s).toString(), CaptureStartLimit::notAnswering().description())
        << QJsonDocument(status).toJson().constData();
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    const QJsonObject started = controlRequest(socket, u"recording.start"_s);
    ASSERT_TRUE(started.value(u"ok"_s).toBool()) << QJsonDocument(started).toJson().constData();
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s)
        << arranged.application->standardError().constData();
    runUntil([] { return false; }, 1s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const QJsonObject recorded = newestRecordingOnceFinal(socket, 30s);
    EXPECT_EQ(recorded.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(recorded).toJson().constData();
    EXPECT_EQ(arranged.savedRecordings().size(), 1) << QJsonDocument(arranged.savedRecordings()).toJson().constData();
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}

// A SIGTERM during a start whose Library folder does not answer is not held by the start's whole
// limit: the application ends once the quit's shorter one passed.
TEST(SlowDiskEndToEnd, ASigtermDuringAStartOnASilentLibraryFolderQuitsInTime)
{
    LibraryOnStorageThatStops arranged;
    ASSERT_TRUE(arranged.started()) << arranged.application->standardError().constData();

    arranged.stuck.hold();
    const PendingRequest start(arranged.socket, u"recording.start"_s, {}, CaptureStartLimit::kLimit + 10s);
    EXPECT_LT(arranged.slowestStatusDuring(1s), 1000ms);
    QElapsedTimer signalled;
    signalled.start();
    ASSERT_EQ(::kill(pid_t(arranged.application->pid()), SIGTERM), 0);
    EXPECT_EQ(arranged.application->waitForExit(CaptureStartLimit::kLimitWhileQuitting + 10s), 0)
        << arranged.application->standardError().constData();
    EXPECT_LT(std::chrono::milliseconds(signalled.elapsed()), CaptureStartLimit::kLimitWhileQuitting + 3s);
    arranged.stuck.release();
}

// A rename while the Library's folder does not answer: the window, showing the renamed
// recording's page, and "status" keep answering; the new title reaches the Library file once the
// folder answers.
TEST(SlowDiskEndToEnd, TheLibrarysFolderSilentAtARenameFreezesNothing)
{
    LibraryOnStorageThatStops arranged;
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;
    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 1s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const QJsonObject recorded = newestRecordingOnceFinal(socket, 30s);
    ASSERT_EQ(recorded.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(recorded).toJson().constData();

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    const QJsonObject renamed = controlRequest(
        socket, u"recordings.rename"_s, {{u"id"_s, recorded.value(u"id"_s)}, {u"title"_s, u"Standup"_s}});
    EXPECT_TRUE(renamed.value(u"ok"_s).toBool()) << QJsonDocument(renamed).toJson().constData();
    EXPECT_LT(arranged.slowestStatusDuring(3s), 1000ms);
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    EXPECT_TRUE(runUntilAskingEvery(
        100ms,
        [&arranged] {
            const QJsonArray saved = arranged.savedRecordings();
            return saved.size() == 1 && saved.first().toObject().value(u"title"_s).toString() == u"Standup"_s;
        },
        10s))
        << QJsonDocument(arranged.savedRecordings()).toJson().constData();
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}

// The Library's folder stops answering as the user deletes a recording: the window and "status"
// keep answering while its audio and entry wait for the folder, and once it answers again the
// recording is gone from the Library file and its audio from the disk.
TEST(SlowDiskEndToEnd, TheLibrarysFolderSilentAtADeleteFreezesNothing)
{
    LibraryOnStorageThatStops arranged;
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;
    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 1s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const QJsonObject recorded = newestRecordingOnceFinal(socket, 30s);
    ASSERT_EQ(recorded.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(recorded).toJson().constData();
    ASSERT_EQ(arranged.savedRecordings().size(), 1);
    const QString audio = QUrl(arranged.savedRecordings().first().toObject().value(u"audioURL"_s).toString()).toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(audio)) << audio.toStdString();

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    const QJsonObject deleted = controlRequest(socket, u"recordings.delete"_s, {{u"id"_s, recorded.value(u"id"_s)}});
    EXPECT_TRUE(deleted.value(u"ok"_s).toBool()) << QJsonDocument(deleted).toJson().constData();
    EXPECT_LT(arranged.slowestStatusDuring(3s), 1000ms);
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    EXPECT_TRUE(runUntilAskingEvery(100ms, [&arranged] { return arranged.savedRecordings().isEmpty(); }, 10s))
        << QJsonDocument(arranged.savedRecordings()).toJson().constData();
    EXPECT_FALSE(QFileInfo::exists(audio));
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}

// The Library's folder stops answering while a stopped recording waits for its transcript, and the
// user cancels it: the window and "status" keep answering while its entry, closed as interrupted
// at once, waits for the folder; once the folder answers, the Library file holds it so, with its
// audio.
TEST(SlowDiskEndToEnd, TheLibrarysFolderSilentAtACancelThatClosesAnEntryFreezesNothing)
{
    LibraryOnStorageThatStops arranged;
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;
    // The recognizer never ends: the recording stays pending.
    stand_in::writeModel(arranged.data.filePath(u"model.bin"_s), {.text = u"hello from the tone"_s, .sleepForever = true});
    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 1s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const auto entryIs = [&arranged](const QString &state) {
        const QJsonArray saved = arranged.savedRecordings();
        return saved.size() == 1 && saved.first().toObject().value(u"transcriptionState"_s).toString() == state;
    };
    ASSERT_TRUE(runUntilAskingEvery(100ms, [&] { return entryIs(u"pending"_s); }, 10s))
        << QJsonDocument(arranged.savedRecordings()).toJson().constData();

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    const QJsonObject cancelled = controlRequest(socket, u"recording.cancel"_s);
    EXPECT_TRUE(cancelled.value(u"ok"_s).toBool()) << QJsonDocument(cancelled).toJson().constData();
    EXPECT_LT(arranged.slowestStatusDuring(3s), 1000ms);
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    EXPECT_TRUE(runUntilAskingEvery(100ms, [&] { return entryIs(u"interrupted"_s); }, 10s))
        << QJsonDocument(arranged.savedRecordings()).toJson().constData();
    const QString audio = QUrl(arranged.savedRecordings().first().toObject().value(u"audioURL"_s).toString()).toLocalFile();
    EXPECT_TRUE(QFileInfo::exists(audio)) << audio.toStdString();
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}

// The Library's folder stops answering as the user renames a recording and then switches to hosted
// transcription and back, which retires the Library's driver twice: both switches are answered,
// and the window and "status" keep answering, while the rename waits for the folder. Once the
// folder answers, the application shows the local Library, renamed, as its file holds it.
TEST(SlowDiskEndToEnd, AModeSwitchWhileTheLibrarysFolderIsSilentFreezesNothingAndShowsTheLibraryOnceItAnswers)
{
    LibraryOnStorageThatStops arranged;
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;
    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 1s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const QJsonObject recorded = newestRecordingOnceFinal(socket, 30s);
    ASSERT_EQ(recorded.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(recorded).toJson().constData();

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    const QJsonObject renamed = controlRequest(
        socket, u"recordings.rename"_s, {{u"id"_s, recorded.value(u"id"_s)}, {u"title"_s, u"Standup"_s}});
    EXPECT_TRUE(renamed.value(u"ok"_s).toBool()) << QJsonDocument(renamed).toJson().constData();
    for (const QString &mode : {u"hosted"_s, u"local"_s}) {
        SCOPED_TRACE(mode.toStdString());
        const PendingRequest switching(socket, u"preferences.set"_s, {{u"mode"_s, mode}});
        EXPECT_LT(arranged.slowestStatusDuring(2s), 1000ms);
        ASSERT_TRUE(runUntil([&switching] { return switching.isAnswered(); }, 3s));
        EXPECT_TRUE(switching.answer().value(u"ok"_s).toBool()) << QJsonDocument(switching.answer()).toJson().constData();
    }
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    const auto showsTheRename = [&socket] {
        const QJsonObject shown = newestRecording(socket);
        return shown.value(u"title"_s).toString() == u"Standup"_s;
    };
    EXPECT_TRUE(runUntilAskingEvery(100ms, showsTheRename, 15s)) << QJsonDocument(newestRecording(socket)).toJson().constData();
    const QJsonArray saved = arranged.savedRecordings();
    ASSERT_EQ(saved.size(), 1) << QJsonDocument(saved).toJson().constData();
    EXPECT_EQ(saved.first().toObject().value(u"title"_s).toString(), u"Standup"_s);
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}

// A preference change over the control socket while the whole state folder does not answer:
// "status" and the window keep answering, the change is answered only once it is saved, and then
// it is in preferences.json.
TEST(SlowDiskEndToEnd, TheStateFolderSilentAtAPreferenceChangeFreezesNothing)
{
    LibraryOnStorageThatStops arranged(LibraryOnStorageThatStops::Silent::stateFolder);
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    const PendingRequest changing(arranged.socket, u"preferences.set"_s, {{u"pasteRetentionDays"_s, 12}});
    EXPECT_LT(arranged.slowestStatusDuring(3s), 1000ms);
    expectEveryPingAnsweredInTime(pings);
    EXPECT_FALSE(changing.isAnswered()) << QJsonDocument(changing.answer()).toJson().constData();

    arranged.stuck.release();
    ASSERT_TRUE(runUntil([&changing] { return changing.isAnswered(); }, 10s));
    const QJsonObject answer = changing.answer();
    EXPECT_TRUE(answer.value(u"ok"_s).toBool()) << QJsonDocument(answer).toJson().constData();
    EXPECT_EQ(answer.value(u"result"_s).toObject().value(u"pasteRetentionDays"_s).toInt(), 12);
    QFile saved(QDir(arranged.state).filePath(u"preferences.json"_s));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(saved.readAll()).object().value(u"pasteRetentionDays"_s).toInt(), 12);
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}

// Play pressed while the Library's folder does not answer: the window and "status" keep
// answering, and Play ends by its limit, saying why; pressed again once the folder answers, it
// plays.
TEST(SlowDiskEndToEnd, TheLibrarysFolderSilentAtPlayFreezesNothingAndPlayEndsSayingWhy)
{
    LibraryOnStorageThatStops arranged;
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;
    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    // Long enough to be seen playing.
    runUntil([] { return false; }, 4s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const QJsonObject recorded = newestRecordingOnceFinal(socket, 30s);
    ASSERT_EQ(recorded.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(recorded).toJson().constData();
    AccessibleApplication accessible(arranged.application->pid());
    ASSERT_TRUE(accessible.showing(u"Play recording"_s)) << accessible.shown().outline();

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    QElapsedTimer pressed;
    pressed.start();
    ASSERT_TRUE(accessible.press(u"Play recording"_s));
    EXPECT_LT(arranged.slowestStatusDuring(3s), 1000ms);
    expectEveryPingAnsweredInTime(pings);

    const QString sentence = playback_file_look::notAnswering().description();
    const QJsonObject ended = resultOnceIt(
        socket, u"status"_s, [](const QJsonObject &status) { return !status.value(u"error"_s).isNull(); },
        playback_file_look::kLimit + 5s);
    EXPECT_EQ(ended.value(u"error"_s).toString(), sentence) << QJsonDocument(ended).toJson().constData();
    EXPECT_LT(std::chrono::milliseconds(pressed.elapsed()), playback_file_look::kLimit + 5s);

    // Once the folder answers again, Play plays.
    arranged.stuck.release();
    ASSERT_TRUE(accessible.press(u"Play recording"_s));
    EXPECT_TRUE(accessible.showing(u"Pause playback"_s)) << accessible.shown().outline();
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}

// The media back end's folder in the user's cache (GStreamer's registry) does not answer the main
// thread: the first Play, which readies that back end, plays while the window and "status" keep
// answering. Any file call of the main thread there would wait.
TEST(SlowDiskEndToEnd, TheMediaCacheSilentToTheMainThreadHoldsNoFirstPlay)
{
    StuckStorage stuck;
    const TemporaryHome data;
    const SignedInLocalRecording arrangement(data.path(), u"hello from the tone"_s);
    QProcessEnvironment environment = stuck.environmentHoldingTheMainThread(stuck.folder.filePath(u"gstreamer-1.0"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, stuck.folder.path());
    RecordingLocallyIn launched(data, environment);
    ASSERT_TRUE(launched.started());
    const std::optional<Window> window =
        window_pings::waitForViewableWindow(launched.application->pid(), u"Quorvantis"_s, 15s);
    ASSERT_TRUE(window);
    const QString &socket = launched.socket;
    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 4s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const QJsonObject recorded = newestRecordingOnceFinal(socket, 30s);
    ASSERT_EQ(recorded.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(recorded).toJson().constData();
    AccessibleApplication accessible(launched.application->pid());
    ASSERT_TRUE(accessible.showing(u"Play recording"_s)) << accessible.shown().outline();

    window_pings::Prober pings(*window, 50ms);
    ASSERT_TRUE(accessible.press(u"Play recording"_s));
    EXPECT_TRUE(accessible.showing(u"Pause playback"_s)) << accessible.shown().outline();
    EXPECT_LT(slowestStatusDuring(socket, 1s), 1000ms);
    expectEveryPingAnsweredInTime(pings);
    stuck.release();
    EXPECT_TRUE(launched.application->terminate()) << launched.application->standardError().constData();
}

// The Library's folder stops answering the main thread only, as storage that went away right after
// Play's look answered would: Play plays, Pause pauses, Play plays on, and a new recording ends
// the playback, all while the window and "status" answer. Any file call of the main thread on the
// recording (looking at it, opening it, closing it) would wait there.
TEST(SlowDiskEndToEnd, TheLibrarysFolderSilentToTheMainThreadHoldsNoPlayback)
{
    LibraryOnStorageThatStops arranged(LibraryOnStorageThatStops::Silent::library,
                                       LibraryOnStorageThatStops::SilentTo::mainThread);
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;
    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    // Long enough to be seen playing twice, however slowly the accessibility bus answers.
    runUntil([] { return false; }, 8s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const QJsonObject recorded = newestRecordingOnceFinal(socket, 30s);
    ASSERT_EQ(recorded.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(recorded).toJson().constData();
    AccessibleApplication accessible(arranged.application->pid());
    ASSERT_TRUE(accessible.showing(u"Play recording"_s)) << accessible.shown().outline();

    arranged.stuck.hold();
    ASSERT_TRUE(accessible.press(u"Play recording"_s));
    EXPECT_TRUE(accessible.showing(u"Pause playback"_s)) << accessible.shown().outline();
    // Pinged from the first playing on: the first player loads the media framework (its plugin
    // registry in the user's cache folder) on the main thread, which can take it a while.
    window_pings::Prober pings(*window, 50ms);
    ASSERT_TRUE(accessible.press(u"Pause playback"_s));
    EXPECT_TRUE(accessible.showing(u"Play recording"_s)) << accessible.shown().outline();
    ASSERT_TRUE(accessible.press(u"Play recording"_s));
    EXPECT_TRUE(accessible.showing(u"Pause playback"_s)) << accessible.shown().outline();
    // A start ends the playback: its player goes away.
    EXPECT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    EXPECT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    EXPECT_LT(arranged.slowestStatusDuring(1s), 1000ms);
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}

// The Library's folder stops answering the main thread only as the user stops a recording, as
// storage that went away between a worker's call and the main thread's would: the window and
// "status" keep answering while the recording is saved and transcribed by the workers.
TEST(SlowDiskEndToEnd, TheLibrarysFolderSilentToTheMainThreadAtAStopFreezesNothing)
{
    LibraryOnStorageThatStops arranged(LibraryOnStorageThatStops::Silent::library,
                                       LibraryOnStorageThatStops::SilentTo::mainThread);
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;
    ASSERT_TRUE(controlRequest(socket, u"recording.start"_s).value(u"ok"_s).toBool());
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
    runUntil([] { return false; }, 2s);

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const QJsonObject recorded = newestRecordingOnceFinal(socket, 30s);
    EXPECT_EQ(recorded.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(recorded).toJson().constData();
    EXPECT_LT(arranged.slowestStatusDuring(1s), 1000ms);
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}

// A quit while the whole state folder does not answer is not held by it: SIGTERM ends the
// application within seconds, and once the folder answers again the next launch starts, taking
// over the control socket the quit may have left.
TEST(SlowDiskEndToEnd, TheStateFolderSilentAtAQuitDoesNotHoldIt)
{
    LibraryOnStorageThatStops arranged(LibraryOnStorageThatStops::Silent::stateFolder);
    ASSERT_TRUE(arranged.started()) << arranged.application->standardError().constData();

    arranged.stuck.hold();
    QElapsedTimer signalled;
    signalled.start();
    ASSERT_EQ(::kill(pid_t(arranged.application->pid()), SIGTERM), 0);
    EXPECT_EQ(arranged.application->waitForExit(10s), 0) << arranged.application->standardError().constData();
    EXPECT_LT(std::chrono::milliseconds(signalled.elapsed()), 10s);

    arranged.stuck.release();
    arranged.application.reset();
    RecordingLocallyIn relaunched(arranged.data, QProcessEnvironment());
    ASSERT_TRUE(relaunched.started());
    EXPECT_TRUE(relaunched.application->terminate()) << relaunched.application->standardError().constData();
}

// A start while the capture engine's home in the Library does not answer (its preferences and
// its audio folder are there): the window and "status" keep answering, and once the folder answers
// the capture records and its recording is kept.
TEST(SlowDiskEndToEnd, TheEngineHomeSilentAtAStartFreezesNothing)
{
    LibraryOnStorageThatStops arranged(LibraryOnStorageThatStops::Silent::engineHome);
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    const PendingRequest start(socket, u"recording.start"_s, {}, 30s);
    EXPECT_LT(arranged.slowestStatusDuring(3s), 1000ms);
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    ASSERT_TRUE(runUntil([&start] { return start.isAnswered(); }, 15s));
    EXPECT_TRUE(start.answer().value(u"ok"_s).toBool()) << QJsonDocument(start.answer()).toJson().constData();
    ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s)
        << arranged.application->standardError().constData();
    runUntil([] { return false; }, 1s);
    EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
    const QJsonObject recorded = newestRecordingOnceFinal(socket, 30s);
    EXPECT_EQ(recorded.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(recorded).toJson().constData();
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}

// A start while a preference change waits on a state folder that does not answer: rather than
// record with settings that may never be saved, or be cut off by them once they are, the start
// is refused within seconds saying why, and the window keeps answering. The change is saved once
// the folder answers.
TEST(SlowDiskEndToEnd, AStartBehindAPreferenceChangeOnASilentStateFolderIsRefusedInTime)
{
    LibraryOnStorageThatStops arranged(LibraryOnStorageThatStops::Silent::stateFolder);
    const std::optional<Window> window = arranged.started();
    ASSERT_TRUE(window) << arranged.application->standardError().constData();
    const QString &socket = arranged.socket;

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    const PendingRequest changing(socket, u"preferences.set"_s, {{u"pasteRetentionDays"_s, 12}}, 30s);
    // The change reaches the application (its save waits on the folder) while "status" answers.
    EXPECT_LT(arranged.slowestStatusDuring(1s), 1000ms);
    const PendingRequest start(socket, u"recording.start"_s, {}, 15s);
    ASSERT_TRUE(runUntil([&start] { return start.isAnswered(); }, 15s));
    const QJsonObject refused = start.answer();
    EXPECT_FALSE(refused.value(u"ok"_s).toBool()) << QJsonDocument(refused).toJson().constData();
    EXPECT_EQ(refused.value(u"error"_s).toObject().value(u"message"_s).toString(),
              u"The last settings change is not saved yet: the app's folder is not answering. Start recording "
              "again once it answers."_s)
        << QJsonDocument(refused).toJson().constData();
    EXPECT_LT(start.took(), 8s);
    const QJsonObject status = controlRequest(socket, u"status"_s).value(u"result"_s).toObject();
    EXPECT_EQ(status.value(u"phase"_s).toString(), u"ready"_s) << QJsonDocument(status).toJson().constData();
    expectEveryPingAnsweredInTime(pings);
    EXPECT_FALSE(changing.isAnswered()) << QJsonDocument(changing.answer()).toJson().constData();

    arranged.stuck.release();
    ASSERT_TRUE(runUntil([&changing] { return changing.isAnswered(); }, 10s));
    EXPECT_TRUE(changing.answer().value(u"ok"_s).toBool()) << QJsonDocument(changing.answer()).toJson().constData();
    EXPECT_TRUE(arranged.application->terminate()) << arranged.application->standardError().constData();
}


// The application in hosted mode, signed in to the hosted double with audio saved across devices,
// with one folder of its hosted Library, `held`, on storage that does not answer until release()
// and again after hold().
struct HostedLibraryOnStorageThatStops {
    explicit HostedLibraryOnStorageThatStops(const QString &held)
    {
        const std::optional<ProductAccount> account = service.signIn();
        if (!account || !account->id) {
            ADD_FAILURE() << "no sign-in";
            return;
        }
        saveLocalRecordingPreferences(data.path(), service.api(), u"hello from the tone"_s, [](ProductPreferences &preferences) {
            preferences.mode = TranscriptionMode::hosted;
            preferences.saveAudioAcrossDevices = true;
        });
        library = QDir(data.filePath(u"Quorvantis"_s))
                      .filePath(ProductIdentity::hostedLibraryNamespace(service.api().absoluteString(), *account->id));
        heldFolder = QDir(library).filePath(held);
        if (!QDir().mkpath(heldFolder))
            ADD_FAILURE() << "cannot make " << heldFolder.toStdString();
    }

    // Launches the application with `heldFolder` on the storage that stops.
    void launchHolding() { launch(stuck.environmentHolding(heldFolder)); }

    void launch(QProcessEnvironment environment)
    {
        environment.insert(service.environment(data.path()));
        application.emplace(QStringLiteral(QUORVANTIS_APP), QStringList(), environment);
    }

    // Whether the window showed and the account can record in hosted mode.
    testing::AssertionResult started()
    {
        if (!application->waitForWindow(u"Quorvantis"_s))
            return testing::AssertionFailure() << "no window: " << application->standardError().constData();
        const auto canRecord = [](const QJsonObject &account) {
            return account.value(u"canRecord"_s).toBool() && !account.value(u"offlineProfile"_s).toBool();
        };
        const QJsonObject account = resultOnceIt(socket, u"account.status"_s, canRecord, 20s);
        if (!canRecord(account))
            return testing::AssertionFailure() << QJsonDocument(account).toJson().constData();
        return testing::AssertionSuccess();
    }

    // Records a second and returns the recording once its transcription is final. A Library whose
    // folder has just answered again may still be being read: until it is open, a start is asked
    // to wait.
    QJsonObject recorded() const
    {
        QJsonObject started;
        runUntilAskingEvery(100ms, [&] {
            started = controlRequest(socket, u"recording.start"_s);
            return started.value(u"error"_s).toObject().value(u"message"_s).toString()
                != u"Wait for the current app operation to finish before recording."_s;
        }, 10s);
        EXPECT_TRUE(started.value(u"ok"_s).toBool()) << QJsonDocument(started).toJson().constData();
        EXPECT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s);
        runUntil([] { return false; }, 1s);
        EXPECT_TRUE(controlRequest(socket, u"recording.stop"_s).value(u"ok"_s).toBool());
        EXPECT_EQ(phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s);
        return newestRecordingOnceFinal(socket, 10s);
    }

    // Whether SIGTERM ends the application with 0 within `limit`, the hosted double answering
    // meanwhile.
    testing::AssertionResult quitsWithin(std::chrono::milliseconds limit)
    {
        if (::kill(pid_t(application->pid()), SIGTERM) != 0)
            return testing::AssertionFailure() << "no application";
        const auto ended = [this] { return application->waitForExit(0ms).has_value(); };
        if (!runUntil(ended, limit))
            return testing::AssertionFailure() << "still running after the limit";
        if (application->waitForExit(0ms) != 0)
            return testing::AssertionFailure() << "ended with " << *application->waitForExit(0ms) << ": "
                                               << application->standardError().constData();
        return testing::AssertionSuccess();
    }

    // Whether the upload queue's file names recording `id`.
    bool isQueued(const QString &id) const
    {
        QFile queue(QDir(library).filePath(u"audio-outbox.json"_s));
        return queue.open(QIODevice::ReadOnly) && QString::fromUtf8(queue.readAll()).contains(id, Qt::CaseInsensitive);
    }

    StuckStorage stuck;
    const TemporaryHome data;
    LocalHostedService service{data.path()};
    const QString socket = data.filePath(u"Quorvantis/control/control.sock"_s);
    QString library;
    QString heldFolder;
    std::optional<ApplicationProcess> application;
};

// A launch in hosted mode while the hosted Library's folder, or only its audio cache, does not
// answer: the Library and the hosted driver's files are read off the main thread, and making the
// driver touches none of them, so the window and "status" keep answering. Once the folder answers,
// the hosted Library records as ever.
TEST(SlowDiskEndToEnd, AHostedLaunchWithItsLibrarySilentFreezesNothing)
{
    for (const QString &held : {QString(), u"cloud-audio-cache"_s}) {
        SCOPED_TRACE(held.isEmpty() ? "the Library's folder" : "its audio cache");
        HostedLibraryOnStorageThatStops arranged(held);
        arranged.launchHolding();
        ASSERT_TRUE(arranged.application->waitForWindow(u"Quorvantis"_s)) << arranged.application->standardError().constData();
        const std::optional<Window> window =
            window_pings::waitForViewableWindow(arranged.application->pid(), u"Quorvantis"_s, 15s);
        ASSERT_TRUE(window);
        window_pings::Prober pings(*window, 50ms);
        ASSERT_TRUE(arranged.started());
        const QJsonObject status = controlRequest(arranged.socket, u"status"_s);
        EXPECT_TRUE(status.value(u"ok"_s).toBool()) << QJsonDocument(status).toJson().constData();
        expectEveryPingAnsweredInTime(pings);

        arranged.stuck.release();
        const QJsonObject recording = arranged.recorded();
        EXPECT_EQ(recording.value(u"transcriptionState"_s).toString(), u"complete"_s)
            << QJsonDocument(recording).toJson().constData();
        EXPECT_TRUE(arranged.quitsWithin(10s));
    }
}

// A hosted refresh stores the Library it merged while the hosted Library's folder does not answer:
// the window and "status" keep answering while the Library file waits for the folder, and once it
// answers the file holds the recording the service listed.
TEST(SlowDiskEndToEnd, AHostedRefreshStoringItsMergeOnASilentLibraryFreezesNothing)
{
    HostedLibraryOnStorageThatStops arranged{QString()};
    HostedRecordings::Recording listed;
    listed.id = u"3d5b1a2c-7e4f-4a6b-9c8d-1e2f3a4b5c6d"_s;
    arranged.service.hosted.recordings.store(listed);
    // The refresh's last read is answered once the folder has stopped answering.
    const auto lastRead = std::make_shared<HttpGate>();
    arranged.service.hosted.server().fault("GET", "/api/v1/paste-history", HttpFaults::stall(lastRead),
                                           {.nth = 0, .sticky = true});
    arranged.stuck.release();
    arranged.launchHolding();
    ASSERT_TRUE(arranged.started());
    const std::optional<Window> window =
        window_pings::waitForViewableWindow(arranged.application->pid(), u"Quorvantis"_s, 15s);
    ASSERT_TRUE(window);
    const PendingRequest refreshing(arranged.socket, u"recordings.refresh"_s);
    ASSERT_TRUE(runUntil([&] { return arranged.service.hosted.server().stalled() > 0; }, 10s));

    arranged.stuck.hold();
    window_pings::Prober pings(*window, 50ms);
    lastRead->open();
    EXPECT_LT(slowestStatusDuring(arranged.socket, 3s), 1000ms);
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    const auto stored = [&arranged, &listed] {
        QFile file(QDir(arranged.library).filePath(u"library.json"_s));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(listed.id.toUtf8());
    };
    EXPECT_TRUE(runUntilAskingEvery(100ms, stored, 10s));
    EXPECT_TRUE(arranged.quitsWithin(10s));
}

// The hosted Library's folder stops answering the main thread only while a recording's audio is
// uploaded: the upload reads and closes its file off the main thread, so the window and "status"
// keep answering, and the service gets the audio.
TEST(SlowDiskEndToEnd, AnUploadFromALibrarySilentToTheMainThreadFreezesNothing)
{
    HostedLibraryOnStorageThatStops arranged{QString()};
    arranged.stuck.hold();
    arranged.launch(arranged.stuck.environmentHoldingTheMainThread(arranged.heldFolder));
    ASSERT_TRUE(arranged.application->waitForWindow(u"Quorvantis"_s)) << arranged.application->standardError().constData();
    const std::optional<Window> window =
        window_pings::waitForViewableWindow(arranged.application->pid(), u"Quorvantis"_s, 15s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(arranged.started());
    window_pings::Prober pings(*window, 50ms);
    const QString id = arranged.recorded().value(u"id"_s).toString();
    ASSERT_FALSE(id.isEmpty());
    EXPECT_TRUE(runUntil([&] { return arranged.service.hosted.audio.stored(id.toLower()).has_value(); }, 20s));
    EXPECT_LT(slowestStatusDuring(arranged.socket, 2s), 1000ms);
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    EXPECT_TRUE(arranged.quitsWithin(10s));
}

// The hosted Library's folder stops answering the main thread only, as storage that went away
// between a worker's call and the main thread's would: a launch with a pending deletion, and a
// delete after it, keep the window and "status" answering, since the deletions' checks and the
// removal of their audio are made by workers. Both recordings leave the service, the Library
// and the disk meanwhile.
TEST(SlowDiskEndToEnd, AHostedLaunchWithAPendingDeletionAndADeleteOnALibrarySilentToTheMainThreadFreezeNothing)
{
    HostedLibraryOnStorageThatStops arranged{QString()};
    // The audio stays here: an upload is no part of a deletion.
    saveLocalRecordingPreferences(arranged.data.path(), arranged.service.api(), u"hello from the tone"_s,
                                  [](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    arranged.stuck.release();
    arranged.launch(arranged.stuck.environmentHoldingTheMainThread(arranged.heldFolder));
    ASSERT_TRUE(arranged.started());
    const QString pending = arranged.recorded().value(u"id"_s).toString();
    const QString deleted = arranged.recorded().value(u"id"_s).toString();
    ASSERT_FALSE(pending.isEmpty());
    ASSERT_FALSE(deleted.isEmpty());
    ASSERT_TRUE(arranged.quitsWithin(10s));
    arranged.application.reset();

    const auto savedEntries = [&arranged] {
        QFile file(QDir(arranged.library).filePath(u"library.json"_s));
        return QJsonDocument::fromJson(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray())
            .object()
            .value(u"recordings"_s)
            .toArray();
    };
    QHash<QString, QString> audio;
    for (const QJsonValue &entry : savedEntries())
        audio.insert(entry.toObject().value(u"id"_s).toString(),
                     QUrl(entry.toObject().value(u"audioURL"_s).toString()).toLocalFile());
    ASSERT_TRUE(QFileInfo::exists(audio.value(pending))) << QJsonDocument(savedEntries()).toJson().constData();
    ASSERT_TRUE(QFileInfo::exists(audio.value(deleted))) << QJsonDocument(savedEntries()).toJson().constData();
    // The deletion of `pending` as a process that ended before the service answered left it.
    QFile outbox(QDir(arranged.library).filePath(u"hosted-outbox.json"_s));
    QJsonObject queued = QJsonDocument::fromJson(outbox.open(QIODevice::ReadOnly) ? outbox.readAll() : QByteArray()).object();
    outbox.close();
    queued.insert(u"deletions"_s,
                  QJsonObject{{pending.toLower(),
                               QJsonObject{{u"audioURL"_s, QUrl::fromLocalFile(audio.value(pending)).toString(QUrl::FullyEncoded)}}}});
    ASSERT_TRUE(outbox.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_GT(outbox.write(QJsonDocument(queued).toJson()), 0);
    outbox.close();
    const auto goneEverywhere = [&](const QString &id) {
        const QJsonArray saved = savedEntries();
        return !arranged.service.hosted.recordings.stored(id.toLower()) && !QFileInfo::exists(audio.value(id))
            && std::none_of(saved.cbegin(), saved.cend(),
                            [&id](const QJsonValue &entry) { return entry.toObject().value(u"id"_s).toString() == id; });
    };

    arranged.stuck.hold();
    arranged.launch(arranged.stuck.environmentHoldingTheMainThread(arranged.heldFolder));
    ASSERT_TRUE(arranged.application->waitForWindow(u"Quorvantis"_s)) << arranged.application->standardError().constData();
    const std::optional<Window> window =
        window_pings::waitForViewableWindow(arranged.application->pid(), u"Quorvantis"_s, 15s);
    ASSERT_TRUE(window);
    window_pings::Prober pings(*window, 50ms);
    ASSERT_TRUE(arranged.started());
    EXPECT_TRUE(runUntilAskingEvery(100ms, [&] { return goneEverywhere(pending); }, 20s));
    EXPECT_LT(slowestStatusDuring(arranged.socket, 1s), 1000ms);

    const QJsonObject answer = controlRequest(arranged.socket, u"recordings.delete"_s, {{u"id"_s, deleted}});
    EXPECT_TRUE(answer.value(u"ok"_s).toBool()) << QJsonDocument(answer).toJson().constData();
    EXPECT_LT(slowestStatusDuring(arranged.socket, 2s), 1000ms);
    EXPECT_TRUE(runUntilAskingEvery(100ms, [&] { return goneEverywhere(deleted); }, 20s));
    expectEveryPingAnsweredInTime(pings);

    arranged.stuck.release();
    EXPECT_TRUE(arranged.quitsWithin(10s));
}

// A rename, and a delete, of a recording the service has while the hosted Library's folder does
// not answer: "status" and the window keep answering, and once the folder answers the change
// ends done, at the service too, and a quit right after is not held.
TEST(SlowDiskEndToEnd, AHostedChangeWhileItsLibraryIsSilentEndsOnceItAnswersAndHoldsNoQuit)
{
    for (const QString &kind : {u"rename"_s, u"delete"_s}) {
        SCOPED_TRACE(kind.toStdString());
        HostedLibraryOnStorageThatStops arranged{QString()};
        arranged.stuck.release();
        arranged.launchHolding();
        ASSERT_TRUE(arranged.started());
        const std::optional<Window> window =
            window_pings::waitForViewableWindow(arranged.application->pid(), u"Quorvantis"_s, 15s);
        ASSERT_TRUE(window);
        const QJsonObject recording = arranged.recorded();
        ASSERT_EQ(recording.value(u"transcriptionState"_s).toString(), u"complete"_s)
            << QJsonDocument(recording).toJson().constData();
        const QString id = recording.value(u"id"_s).toString();
        HostedRecordings::Recording atTheService;
        atTheService.id = id.toLower();
        arranged.service.hosted.recordings.store(atTheService);
        const QString &socket = arranged.socket;

        arranged.stuck.hold();
        {
            window_pings::Prober pings(*window, 50ms);
            const QJsonObject asked = kind == u"rename"_s
                ? controlRequest(socket, u"recordings.rename"_s, {{u"id"_s, id}, {u"title"_s, u"Standup"_s}})
                : controlRequest(socket, u"recordings.delete"_s, {{u"id"_s, id}});
            ASSERT_TRUE(asked.value(u"ok"_s).toBool()) << QJsonDocument(asked).toJson().constData();
            EXPECT_LT(slowestStatusDuring(socket, 3s), 1000ms);
            expectEveryPingAnsweredInTime(pings);
        }
        // The change waits on the folder.
        const QJsonObject waiting = controlRequest(socket, u"status"_s).value(u"result"_s).toObject();
        EXPECT_EQ(waiting.value(u"mutation"_s).toObject().value(u"state"_s).toString(), u"running"_s)
            << QJsonDocument(waiting).toJson().constData();

        arranged.stuck.release();
        const auto ended = [](const QJsonObject &status) {
            return status.value(u"mutation"_s).toObject().value(u"state"_s).toString() != u"running"_s;
        };
        const QJsonObject status = resultOnceIt(socket, u"status"_s, ended, 15s);
        EXPECT_EQ(status.value(u"mutation"_s).toObject().value(u"state"_s).toString(), u"completed"_s)
            << QJsonDocument(status).toJson().constData();
        const std::optional<HostedRecordings::Recording> kept = arranged.service.hosted.recordings.stored(id.toLower());
        if (kind == u"rename"_s)
            EXPECT_EQ(kept ? kept->title : QString(), u"Standup"_s);
        else
            EXPECT_FALSE(kept);
        EXPECT_TRUE(arranged.quitsWithin(10s));
    }
}

// A quit while the upload of a recording's audio waits on a folder that stopped answering (where
// its audio is converted for the service): SIGTERM ends the application within seconds, the
// recording stays queued, and the next launch uploads it.
TEST(SlowDiskEndToEnd, AHostedQuitWhileAnUploadWaitsOnSilentStorageEndsInTimeAndTheNextLaunchUploadsIt)
{
    HostedLibraryOnStorageThatStops arranged(u"audio-preparation"_s);
    arranged.stuck.release();
    arranged.launchHolding();
    ASSERT_TRUE(arranged.started());

    arranged.stuck.hold();
    const QJsonObject recording = arranged.recorded();
    ASSERT_EQ(recording.value(u"transcriptionState"_s).toString(), u"complete"_s)
        << QJsonDocument(recording).toJson().constData();
    const QString id = recording.value(u"id"_s).toString();
    ASSERT_TRUE(runUntil([&] { return arranged.isQueued(id); }, 10s));
    EXPECT_FALSE(arranged.service.hosted.audio.stored(id.toLower()));

    EXPECT_TRUE(arranged.quitsWithin(10s));
    EXPECT_TRUE(arranged.isQueued(id));

    arranged.stuck.release();
    arranged.application.reset();
    arranged.launch(QProcessEnvironment());
    ASSERT_TRUE(arranged.started());
    EXPECT_TRUE(runUntil([&] { return arranged.service.hosted.audio.stored(id.toLower()).has_value(); }, 20s));
    EXPECT_TRUE(runUntil([&] { return !arranged.isQueued(id); }, 10s));
    EXPECT_TRUE(arranged.quitsWithin(10s));
}

}
