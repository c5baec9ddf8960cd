// SPDX-License-Identifier: GPL-3.0-or-later
// A paste receipt's submission survives the end of its process at every step: a second process
// drains the outbox and is killed with SIGKILL, then a fresh driver drains what it left.
#include "HostedOutboxDrainFixture.h"

#include <QProcess>

namespace hosted_outbox_crash_test {

class HostedOutboxCrashTest : public HostedOutboxDrainFixture {
protected:
    // The drainer started on the folder, holding as told ("0 after": nothing held).
    std::unique_ptr<QProcess> startDrainer(int hold, const char *where)
    {
        writeBytes(authorityPath, TestCertificates::shared().authority.toPem());
        auto drainer = std::make_unique<QProcess>();
        drainer->start(QStringLiteral(QUORVANTIS_OUTBOX_DRAINER),
                       {folder, hosted.apiBase(), authorityPath, QString::fromLatin1(token), QString::number(hold),
                        QString::fromLatin1(where)});
        return drainer;
    }

    // Waits until the drainer has written `line`, within ten seconds.
    static bool saw(QProcess &drainer, QByteArray &output, const QByteArray &line)
    {
        return runUntil([&] {
            output += drainer.readAllStandardOutput();
            return output.contains(line + '\n');
        }, std::chrono::seconds(10));
    }

    static void kill(QProcess &drainer)
    {
        drainer.kill();
        ASSERT_TRUE(runUntil([&] { return drainer.state() == QProcess::NotRunning; }));
    }

    QString authorityPath = home.filePath(QStringLiteral("authority.pem"));
};

TEST_F(HostedOutboxCrashTest, AReceiptKilledAtAnyStepIsAcceptedOnceResentAndNeverChanged)
{
    struct Case {
        const char *name;
        int hold;
        const char *where;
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
        const QString id = QString::fromLatin1(test.name);
        writeOutbox(queuing({receipt(id)}));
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
        gate->open();
        EXPECT_TRUE(outboxOnDisk().receiptAdmissions.contains(id));

        const auto driver = makeDrainingDriver();
        EXPECT_EQ(flushed(*driver), QString());
        EXPECT_EQ(outboxOnDisk(), Outbox());
        const QList<QByteArray> bodies = hosted.pasteHistory.bodies(id);
        ASSERT_FALSE(bodies.isEmpty());
        EXPECT_LE(bodies.size(), 2);
        for (const QByteArray &body : bodies)
            EXPECT_EQ(body, bodies.first());
        EXPECT_TRUE(hosted.pasteHistory.stored(id));
        driver->cancelBackgroundWork();
    }
}

}
