// SPDX-License-Identifier: GPL-3.0-or-later
// A standalone capture from start to paste in real time: the fake recorder streams to the realtime
// stand-in over TLS on the loopback, the stand-in companion saves and transcribes, and the fake
// desktop's editor in front takes the paste.
#include "CompanionPipelineFixture.h"
#include "EngineStatusHistory.h"

#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>

#include <tests/doubles/realtime-stand-in/RealtimeStandIn.h>
#include <tests/support/RealtimeStandInOperations.h>
#include <tests/support/TestCertificates.h>

namespace {

using namespace std::chrono_literals;

const QString kDictation = QStringLiteral("realtime words");
const QString kRecordingStatus = QStringLiteral("Recording \u2014 click Stop when finished");

class StandaloneCaptureEndToEnd : public testing::Test, protected FakeEngineDesktop {
protected:
    StandaloneCaptureEndToEnd()
    {
        trusted = true;
        applications[kEditorPid] = editor();
        frontmost = FrontmostAppSnapshot{kEditorPid, kEditor, ProcessLaunchDate{100}};
        showEditorInFront();
        RecordingEngineOperations operations = fakeOperations();
        streamToRealtimeStandIn(operations, scheduler, standIn, QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-end-to-end"));
        operations.companionServices = CompanionScript::standInServices(home.filePath(QStringLiteral("standard")));
        engine = std::make_unique<RecordingEngine>(
            home.path(),
            PreferencesSuite::open(QStringLiteral("end-to-end.") + newUuidText(), home.filePath(QStringLiteral("preferences"))),
            std::nullopt, false, nullptr, std::move(operations), scheduler);
        history.follow(*engine);
        // The service finishes each committed item with `transcript`, or never without one.
        standIn.onSession = [this](RealtimeStandInSession &session) {
            session.onEvent = [this](RealtimeStandInSession &self, const QJsonObject &event) {
                if (event[QStringLiteral("type")] == QStringLiteral("input_audio_buffer.append"))
                    ++appendedAudio;
                if (!transcript || event[QStringLiteral("type")] != QStringLiteral("input_audio_buffer.commit"))
                    return;
                self.completeCommittedItem(QStringLiteral("item-%1").arg(++items), *transcript);
            };
        };
    }

    // The companion's save runs take `saveSteps`; its transcriptions print `kTranscribed`.
    void companionSavesWith(const QJsonArray &saveSteps)
    {
        script.write({CompanionScript::command({QStringLiteral("--json"), QStringLiteral("save-text")}, saveSteps),
                      CompanionScript::command({QStringLiteral("--json"), QStringLiteral("transcribe")},
                                               {CompanionScript::step("stdout", kTranscribed)})});
    }

    // Starts a capture of the editor in front, hands it 100 ms of audio and waits until that reached
    // the service: a stop in the stream's first milliseconds would find it still unconfigured.
    void record()
    {
        recorder.reset();
        engine->startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frontmostApplication());
        // The capture begins once its own key was read off the main thread.
        ASSERT_TRUE(runUntil([this] { return recorder != nullptr; }));
        recorder->deliver(QByteArray());
        ASSERT_TRUE(runUntil([this] { return engine->isRecording(); }));
        const int appended = appendedAudio;
        // One block: the stream takes audio in blocks of 100 ms.
        recorder->deliver(QByteArray(4800, '\x01'));
        ASSERT_TRUE(runUntil([&] { return appendedAudio > appended; }, 10s));
    }

    // The subcommand of each companion run so far, in order.
    QStringList companionCommands() const
    {
        QStringList commands;
        for (const QJsonObject &report : script.reports())
            commands.append(report.value(QStringLiteral("arguments")).toArray().at(1).toString());
        return commands;
    }

    QString pasted() { return accessibility.fields[kField].text.value_or(QString()); }

    QString log() const
    {
        NativeAppLog::waitForWrites();
        QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static inline const QString kTranscribed
        = QStringLiteral("{\"processed_text\":\"Hello there.\",\"raw_text\":\"hello there\"}");

    TemporaryHome home;
    CompanionScript script{home.path()};
    ScopedEnvironmentVariable scriptPath{"QUORVANTIS_COMPANION_SCRIPT", script.path().toUtf8()};
    QObject context;
    SystemScheduler scheduler{&context};
    RealtimeStandIn standIn{TestCertificates::shared().serverConfiguration};
    std::optional<QString> transcript = kDictation;
    int items = 0;
    int appendedAudio = 0;
    EngineStatusHistory history;
    std::unique_ptr<RecordingEngine> engine;
};

// A settled realtime text is pasted before the companion starts to save it. A save that succeeds
// counts one recording and leaves the status to the delivery; one the companion refuses over the
// key is recovered by the companion's transcription, which counts the recording instead.
TEST_F(StandaloneCaptureEndToEnd, AFastPathCapturePastesBeforeTheCompanionSaves)
{
    const QString pastedStatus = QStringLiteral("Pasted (14 chars)");
    const struct {
        const char *name;
        QJsonArray saveSteps;
        QStringList commands;
        QStringList statusesAfterPaste;
    } rows[] = {
        {"saved", {CompanionScript::step("sleepMs", 200), CompanionScript::step("stdout", kTranscribed)},
         {QStringLiteral("save-text")}, {pastedStatus}},
        {"the key is refused", {CompanionScript::step("error", QStringLiteral("invalid_api_key"))},
         {QStringLiteral("save-text"), QStringLiteral("transcribe")},
         {pastedStatus, QStringLiteral("Pasted; recovering recording..."), QStringLiteral("Pasted and saved")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        companionSavesWith(row.saveSteps);
        QFile::remove(script.path() + QStringLiteral(".runs.jsonl"));
        accessibility.fields[kField].text = QString();
        const quint64 revision = engine->persistedRecordingRevision();
        ASSERT_NO_FATAL_FAILURE(record());
        history.statuses.clear();
        engine->stopAndTranscribe();

        std::optional<qsizetype> runsAtPaste;
        ASSERT_TRUE(runUntil([&] {
            if (!runsAtPaste && !pasted().isEmpty())
                runsAtPaste = script.reports().size();
            return history.endsWith(row.statusesAfterPaste) && companionCommands() == row.commands
                   && engine->persistedRecordingRevision() != revision;
        }, 10s)) << history.statuses.join(u'|').toStdString();
        EXPECT_EQ(runsAtPaste, 0);
        EXPECT_EQ(pasted(), kDictation);
        EXPECT_EQ(engine->persistedRecordingRevision(), revision + 1);
        EXPECT_EQ(history.statuses.count(pastedStatus), 1);
        const QStringList failures = log().split(u'\n').filter(QStringLiteral(" stage=async_persistence_failed "));
        if (row.commands.size() > 1) {
            ASSERT_EQ(failures.size(), 1);
            EXPECT_TRUE(failures.first().endsWith(QStringLiteral(" error=") + kInvalidKeySentence)) << failures.first().toStdString();
        } else {
            EXPECT_TRUE(failures.isEmpty());
        }
        EXPECT_EQ(engine->activeAudioPath(), std::nullopt);
    }
}

// A realtime text that does not settle within the budget leaves the capture to the companion,
// whose transcript is pasted.
TEST_F(StandaloneCaptureEndToEnd, AnUnsettledCaptureIsTranscribedByTheCompanion)
{
    transcript.reset();
    companionSavesWith({CompanionScript::step("stdout", kTranscribed)});
    ASSERT_NO_FATAL_FAILURE(record());
    engine->stopAndTranscribe();
    ASSERT_TRUE(runUntil([this] { return pasted() == QStringLiteral("Hello there."); }, 10s))
        << history.statuses.join(u'|').toStdString();
    EXPECT_EQ(companionCommands(), QStringList{QStringLiteral("transcribe")});
    EXPECT_TRUE(log().contains(QStringLiteral("stage=final_transcription_fallback")));
    EXPECT_EQ(engine->persistedRecordingRevision(), 1u);
    EXPECT_EQ(engine->activeAudioPath(), std::nullopt);
}

// A recording started while the companion still saves the last one's text keeps its own status:
// the save's failure and its recovery are not shown over it.
TEST_F(StandaloneCaptureEndToEnd, ARecordingStartedWhileTheCompanionRunsKeepsItsStatus)
{
    companionSavesWith({CompanionScript::step("sleepMs", 500), CompanionScript::step("error", QStringLiteral("invalid_api_key"))});
    ASSERT_NO_FATAL_FAILURE(record());
    engine->stopAndTranscribe();
    ASSERT_TRUE(runUntil([this] { return !pasted().isEmpty() && !script.reports().isEmpty(); }, 10s));

    ASSERT_NO_FATAL_FAILURE(record());
    history.statuses.clear();
    ASSERT_TRUE(runUntil([this] { return log().contains(QStringLiteral("cli transcription succeeded")); }, 10s));
    EXPECT_EQ(companionCommands(), (QStringList{QStringLiteral("save-text"), QStringLiteral("transcribe")}));
    EXPECT_TRUE(engine->isRecording());
    EXPECT_EQ(engine->statusMessage(), kRecordingStatus);
    EXPECT_EQ(history.statuses.filter(kRecordingStatus).size(), history.statuses.size())
        << history.statuses.join(u'|').toStdString();
    engine->cancelRecording();
}

}
