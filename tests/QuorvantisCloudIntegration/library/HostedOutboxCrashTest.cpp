// SPDX-License-Identifier: GPL-3.0-or-later
// A paste, a paste receipt's submission and a recording's deletion survive the end of their
// process at every step: a second process records the paste, drains the outbox or deletes the
// recording and is killed with SIGKILL, then a fresh driver finishes what it left.
#include "HostedOutboxDrainFixture.h"

#include <QDir>
#include <QProcess>

namespace hosted_outbox_crash_test {

// The second process shares nothing with the test but the disk and the service double. A test
// starts it, waits for a sign that it reached the wanted step, kills it, and only then reads the
// outbox and lets a driver of its own continue. Reading earlier would race with the other
// process's writes.
class HostedOutboxCrashTest : public HostedOutboxDrainFixture {
protected:
    // The drainer started on the folder, holding as told ("0 after": nothing held), deleting the
    // recording `deleting` when one is given.
    std::unique_ptr<QProcess> startDrainer(int hold, const char *where, const QString &deleting = {})
    {
        // The drainer is a process of its own and can trust the service double's certificate only
        // through a file.
        writeBytes(authorityPath, TestCertificates::shared().authority.toPem());
        auto drainer = std::make_unique<QProcess>();
        // The arguments are positional, so the order matters; the recording comes last because it
        // may be absent.
        QStringList arguments{folder, hosted.apiBase(), authorityPath, QString::fromLatin1(token), QString::number(hold),
                              QString::fromLatin1(where)};
        if (!deleting.isEmpty())
            arguments << deleting;
        drainer->start(QStringLiteral(QUORVANTIS_OUTBOX_DRAINER), arguments);
        return drainer;
    }

    // Waits until the drainer has written `line`, within ten seconds.
    static bool saw(QProcess &drainer, QByteArray &output, const QByteArray &line)
    {
        // Each read takes what has arrived out of the process's buffer, so the pieces are gathered
        // in `output`; a line split over two reads is still found. The newline in the search keeps
        // a half-written line from counting.
        return runUntil([&] {
            output += drainer.readAllStandardOutput();
            return output.contains(line + '\n');
        }, std::chrono::seconds(10));
    }

    static void kill(QProcess &drainer)
    {
        // On Unix this is SIGKILL, which the process can neither catch nor delay, so no destructor
        // or flush of its own tidies the folder.
        drainer.kill();
        // The process must be gone before the folder is looked at, or one more write could still
        // land.
        ASSERT_TRUE(runUntil([&] { return drainer.state() == QProcess::NotRunning; }));
    }

    QString authorityPath = home.filePath(QStringLiteral("authority.pem"));
};

// Each case leaves the receipt queued with its admission. The fresh driver cannot tell whether the
// service already took it, so it sends it again, and the body must then equal the first one.
TEST_F(HostedOutboxCrashTest, AReceiptKilledAtAnyStepIsAcceptedOnceResentAndNeverChanged)
{
    struct Case {
        const char *name;
        int hold;
        const char *where;
        // Chooses the sign waited for: a POST stalled in the service double, or the drainer's own
        // "held" line.
        bool postHeld;
    };
    // The drainer writes the outbox on its save (1), with the admission (2) and after acceptance (3).
    const std::vector<Case> cases{
        {"after the admission is written", 2, "after", false},
        {"while the service holds the submission", 0, "after", true},
        {"after acceptance, before the removal is written", 3, "before", false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The case's name serves as the receipt's id, which keeps the bodies recorded for one case
        // apart from those of the others.
        const QString id = QString::fromLatin1(test.name);
        writeOutbox(queuing({receipt(id)}));
        // Without this the stall set by the second case would still be in place for the third.
        hosted.server().clearFaults();
        const auto gate = std::make_shared<HttpGate>();
        if (test.postHeld)
            hosted.server().fault("POST", kPastePath, HttpFaults::stall(gate));

        const std::unique_ptr<QProcess> drainer = startDrainer(test.hold, test.where);
        QByteArray output;
        if (test.postHeld)
            ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }, std::chrono::seconds(10)));
        else
            ASSERT_TRUE(saw(*drainer, output, "held")) << output.toStdString() << drainer->readAllStandardError().toStdString();
        kill(*drainer);
        // The gate opens only once the process is dead, so no acceptance can reach it. If the
        // fresh driver's POST meets the same stall, it finds the gate already open.
        gate->open();
        // This holds in all three cases: write 2 saved the admission, and write 3, which would
        // remove it, has not happened.
        EXPECT_TRUE(outboxOnDisk().receiptAdmissions.contains(id));

        const auto driver = makeDrainingDriver();
        EXPECT_EQ(flushed(*driver), QString());
        EXPECT_EQ(outboxOnDisk(), Outbox());
        const QList<QByteArray> bodies = hosted.pasteHistory.bodies(id);
        ASSERT_FALSE(bodies.isEmpty());
        // One body may come from the killed process and one from the fresh driver. The kill before
        // the removal, for example, follows an accepted POST, so the resend makes two.
        EXPECT_LE(bodies.size(), 2);
        for (const QByteArray &body : bodies)
            EXPECT_EQ(body, bodies.first());
        EXPECT_TRUE(hosted.pasteHistory.stored(id));
        driver->cancelBackgroundWork();
    }
}

TEST_F(HostedOutboxCrashTest, APasteKilledBetweenTheWritesOfItsHistoryAndItsOutboxReachesTheServiceOnce)
{
    // Where the publisher is killed: once the outbox queues the paste, and once library.json holds
    // it before the hosted driver has heard of it.
    for (const char *where : {"outbox", "history"}) {
        SCOPED_TRACE(where);
        const QString text = QStringLiteral("pasted before a kill at the ") + QLatin1String(where);
        writeBytes(authorityPath, TestCertificates::shared().authority.toPem());
        QProcess publisher;
        publisher.start(QStringLiteral(QUORVANTIS_PASTE_PUBLISHER),
                        {folder, hosted.apiBase(), authorityPath, QString::fromLatin1(token), text, QLatin1String(where)});
        QByteArray output;
        ASSERT_TRUE(saw(publisher, output, "held")) << output.toStdString() << publisher.readAllStandardError().toStdString();
        kill(publisher);
        // At either point the outbox already queues the paste, so a history that lacks it can be
        // completed from the queue.
        ASSERT_EQ(outboxOnDisk().receipts.size(), 1);
        const QString id = outboxOnDisk().receipts.first().id;

        // The core is made after the kill so that it starts from the files the publisher left.
        core = makeCore();
        const auto driver = makeDrainingDriver();
        EXPECT_EQ(endingOf(driver->refresh()), QString());
        EXPECT_EQ(hosted.pasteHistory.bodies(id).size(), 1);
        EXPECT_EQ(outboxOnDisk(), Outbox());
        // Whichever file held it, the paste is in this computer's history once the refresh is done.
        const QList<PasteReceipt> &history = core->receipts();
        // The ids are compared by key because the history's copy may spell the same UUID in
        // another letter case.
        const auto kept = std::find_if(history.cbegin(), history.cend(), [&id](const PasteReceipt &receipt) {
            return HostedIdentifier::key(receipt.id) == HostedIdentifier::key(id);
        });
        ASSERT_NE(kept, history.cend());
        EXPECT_EQ(kept->text, text);
        driver->cancelBackgroundWork();
        // The second pass needs an empty history and outbox; a leftover receipt would upset its
        // count of one.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(captureFolder));
    }
}

// The intent is written first and dropped last. Whatever step the kill hits, the outbox still
// names the recording, and the next delete or refresh can go on from there.
TEST_F(HostedOutboxCrashTest, ADeletionKilledAtAnyStepIsCompletedByTheNextDeleteOrRefreshAndNeverReappears)
{
    struct Case {
        const char *name;
        int hold; // 0: killed as the service's answer to the DELETE goes out
        const char *where;
        bool byRefresh;
    };
    // The deleter writes the outbox with the intent (1) and without it (2).
    std::vector<Case> cases;
    // Three steps with two ways to resume make six cases.
    for (const bool byRefresh : {false, true}) {
        cases.push_back({"after the intent is written", 1, "after", byRefresh});
        cases.push_back({"after the service deleted", 0, "after", byRefresh});
        cases.push_back({"after the local removal, before the intent is dropped", 2, "before", byRefresh});
    }
    // The library and the delete call use the upper-case id while the service and the outbox use
    // the lower-case key, so each case also crosses the two spellings.
    const QString key = QLatin1String(lowerId);
    for (const Case &test : cases) {
        SCOPED_TRACE(std::string(test.name) + (test.byRefresh ? ", resumed by a refresh" : ", resumed by a delete"));
        const RecordingItem recording = savedRecording(QLatin1String(upperId));
        storeLibrary({recording});
        writeOutbox(Outbox());
        serviceHas(key);
        // The request log runs on through all cases; this index marks where the present one
        // begins.
        const qsizetype earlier = hosted.server().requests().size();
        std::unique_ptr<QProcess> deleter;
        hosted.server().observeAnswers([&](const HttpStandIn::Request &request, int) {
            // The observer does not return until the process has ended, so the deleter never gets
            // to act on the answer.
            if (test.hold == 0 && request.method == "DELETE") {
                deleter->kill();
                deleter->waitForFinished();
            }
        });

        deleter = startDrainer(test.hold, test.where, QLatin1String(upperId));
        QByteArray output;
        if (test.hold != 0) {
            ASSERT_TRUE(saw(*deleter, output, "held")) << output.toStdString() << deleter->readAllStandardError().toStdString();
            kill(*deleter);
        }
        ASSERT_TRUE(runUntil([&] { return deleter->state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
        // The observer refers to this pass's `deleter`, and the fresh driver may send a DELETE
        // too.
        hosted.server().observeAnswers({});

        const std::optional<LibraryArchive> left = LibraryArchive::read(folder);
        const bool localLeft = left && !left->recordings.isEmpty();
        const bool audioLeft = QFile::exists(recording.audioURL->toLocalFile());
        // The library entry and its audio file must go together: one without the other would be an
        // orphan.
        EXPECT_EQ(localLeft, audioLeft);
        // The copy here may be gone only if the service's is gone as well; the other order could
        // lose the recording here while a later listing brings it back.
        EXPECT_TRUE(localLeft || !hosted.recordings.stored(key)) << "removed here before the service deleted it";
        EXPECT_EQ(outboxOnDisk(), deleting(key, recording.audioURL));

        events.clear();
        core = makeCore();
        const auto driver = makeDrainingDriver();
        if (test.byRefresh) {
            EXPECT_EQ(endingOf(driver->refresh()), QString());
            // The deletion is awaited by itself as well, so the checks below do not depend on the
            // refresh having waited for it.
            EXPECT_EQ(endingOf(HostedRecordingDriverAccess::resumeDeletion(*driver, key)), QString());
        } else {
            EXPECT_EQ(endingOf(driver->deleteRecording(QLatin1String(upperId))), QString());
        }

        EXPECT_EQ(outboxOnDisk(), Outbox());
        EXPECT_FALSE(hosted.recordings.stored(key));
        EXPECT_TRUE(core->recordings().isEmpty());
        EXPECT_FALSE(QFile::exists(recording.audioURL->toLocalFile()));
        // Covers the requests of both the killed process and the fresh driver: each DELETE must
        // name this recording's key.
        for (const HttpStandIn::Request &request : hosted.server().requests().mid(earlier)) {
            if (request.method == "DELETE") {
                EXPECT_EQ(request.path, titlePath(key));
            }
        }
        // Not only the final library counts: no library announced on the way may list the
        // recording again.
        for (const auto &[library, scope] : sent<DriverEvent::Library>()) {
            for (const RecordingItem &listed : library.recordings)
                EXPECT_NE(HostedIdentifier::key(listed.id), key);
        }
        driver->cancelBackgroundWork();
    }
}

}
