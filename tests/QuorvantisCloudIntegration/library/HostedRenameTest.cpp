// SPDX-License-Identifier: GPL-3.0-or-later
// A rename in hosted mode against the service double: the service first for a recording it has,
// this computer alone, through the outbox, for one it cannot have yet.
#include "HostedOutboxDrainFixture.h"

namespace hosted_rename_test {

using Access = HostedRecordingDriverAccess;

// The ending that a refused rename is compared with, whether the deletion was queued before the
// request or while it was under way.
const QString kPendingDeletion = QStringLiteral("This recording is pending deletion.");

class HostedRenameTest : public HostedOutboxDrainFixture {
protected:
    // A driver over a Library of `stored`, known to the driver too.
    std::shared_ptr<HostedRecordingDriver> driverOver(const RecordingItem &stored)
    {
        // The same single recording goes into the stored Library and into the library event, so
        // `localTitle` can read it back as the first in the driver's list.
        storeLibrary({stored});
        const auto driver = makeDrainingDriver();
        coreSends(DriverEvent::library({stored}));
        return driver;
    }

    QString localTitle(const HostedRecordingDriver &driver) const { return Access::recordings(driver).first().title; }
    // The count runs on through a whole test, so a test that loops over cases compares it with the
    // value taken before its rename.
    qsizetype patches(const QString &key) { return hosted.server().count("PATCH", titlePath(key)); }
};

TEST_F(HostedRenameTest, AServiceRecordingIsRenamedThereUnderItsKeyThenHereUnderItsStoredId)
{
    // `stored` is the id in the Library, `asked` the id given to rename, `key` the id the service
    // knows. An upper case UUID is lower-cased for the service, while `Rec-1`, not being a UUID,
    // keeps its capital.
    struct Case {
        const char *name;
        QString stored;
        QString asked;
        QString key;
    };
    const std::vector<Case> cases{
        {"stored in upper case, asked in lower", QLatin1String(upperId), QLatin1String(lowerId), QLatin1String(lowerId)},
        {"stored in lower case, asked in upper", QLatin1String(lowerId), QLatin1String(upperId), QLatin1String(lowerId)},
        {"not a UUID", QStringLiteral("Rec-1"), QStringLiteral("Rec-1"), QStringLiteral("Rec-1")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        serviceHas(test.key);
        const auto driver = driverOver(savedRecording(test.stored));
        // The first two cases share one key, so the second starts with the PATCH of the first
        // already counted. Only the difference shows that this rename sent exactly one.
        const qsizetype before = patches(test.key);

        // An empty ending stands for success. The leading space is there to show that the title
        // reaches both sides as typed, without trimming.
        EXPECT_EQ(endingOf(driver->rename(test.asked, QStringLiteral(" New title"))), QString());
        EXPECT_EQ(patches(test.key) - before, 1);
        EXPECT_EQ(hosted.recordings.stored(test.key)->title, QStringLiteral(" New title"));
        EXPECT_EQ(Access::recordings(*driver).first().id, test.stored);
        EXPECT_EQ(localTitle(*driver), QStringLiteral(" New title"));
        driver->cancelBackgroundWork();
    }
}

TEST_F(HostedRenameTest, ALocalOnlyRecordingIsRenamedHereOfflineAndItsTitleQueued)
{
    // The pending transcription is what marks this recording as one the service cannot have yet.
    // It is stored in upper case and renamed in lower, so the match must ignore letter case.
    RecordingItem pending = savedRecording(QLatin1String(upperId));
    pending.transcriptionState = RecordingTranscriptionState::pending;
    const auto driver = driverOver(pending);
    // With nothing listening, a rename that needed the service would fail, as in the next test. An
    // empty ending therefore shows that it did not wait for one.
    hosted.server().stopListening();

    for (const QString &title : {QStringLiteral("First"), QStringLiteral("Second")}) {
        EXPECT_EQ(endingOf(driver->rename(QLatin1String(lowerId), title)), QString());
        // The outbox keeps one title for a recording, under the lower case key: after the second
        // pass the map holds `Second` alone, not both titles.
        EXPECT_EQ(outboxOnDisk().titles, (QMap<QString, QString>{{QLatin1String(lowerId), title}}));
        EXPECT_EQ(localTitle(*driver), title);
    }
    EXPECT_TRUE(hosted.server().requests().isEmpty());
}

TEST_F(HostedRenameTest, AFailedServiceRenameChangesNothingHere)
{
    serviceHas(QLatin1String(lowerId));
    const RecordingItem recording = savedRecording(QLatin1String(lowerId));
    const auto driver = driverOver(recording);
    hosted.server().stopListening();

    const QString ending = endingOf(driver->rename(QLatin1String(lowerId), QStringLiteral("New")));
    // A refused connection must end as a failure with a message, which is neither success (empty)
    // nor a cancellation.
    EXPECT_FALSE(ending.isEmpty());
    EXPECT_NE(ending, QStringLiteral("cancelled"));
    EXPECT_EQ(localTitle(*driver), recording.title);
    // The title of a recording the service has is not queued when the PATCH fails, so nothing is
    // left that would rename it later.
    EXPECT_EQ(outboxOnDisk(), Outbox());
}

TEST_F(HostedRenameTest, APendingDeletionRefusesTheRenameBeforeOrAfterThePatch)
{
    const RecordingItem recording = savedRecording(QLatin1String(lowerId));
    serviceHas(QLatin1String(lowerId));
    storeLibrary({recording});
    // The intent is on disk before the driver is made, so this half covers a deletion known from
    // the start. The second half adds one to a driver already at work.
    writeOutbox(deleting(QLatin1String(lowerId), recording.audioURL));
    const auto doomed = makeDrainingDriver();
    EXPECT_EQ(endingOf(doomed->rename(QLatin1String(upperId), QStringLiteral("New"))), kPendingDeletion);
    EXPECT_EQ(patches(QLatin1String(lowerId)), 0);
    doomed->cancelBackgroundWork();

    // The outbox must be emptied first. With the old intent still in it the next rename would be
    // refused before its PATCH, and the wait for a stalled request would fail.
    writeOutbox(Outbox());
    const auto driver = driverOver(recording);
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("PATCH", titlePath(QLatin1String(lowerId)), HttpFaults::stall(gate));
    const SharedTask<void> renaming(driver->rename(QLatin1String(lowerId), QStringLiteral("New")));
    // Once the request is held at the gate, the check made before the PATCH has passed. The
    // deletion inserted now can be noticed only by a second check after the answer, and that one
    // must keep the title here unchanged.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    Access::outbox(*driver).deletions.insert(QLatin1String(lowerId), DeletionIntent{recording.audioURL});
    gate->open();
    EXPECT_EQ(endingOf(renaming), kPendingDeletion);
    EXPECT_EQ(localTitle(*driver), recording.title);
}

TEST_F(HostedRenameTest, ARenameDuringATranscriptionRetryIsRefusedAndStillStopsTheTitlePoll)
{
    const RecordingItem recording = savedRecording(QLatin1String(lowerId));
    const auto driver = driverOver(recording);
    coreSends(DriverEvent::saved(recording));
    // Without this check the last expectation on the tasks could pass merely because no poll had
    // ever started.
    ASSERT_TRUE(Access::titleRefresh(*driver).tasks().contains(QLatin1String(lowerId)));
    Access::setTranscriptionRetryInProgress(*driver, true);

    EXPECT_EQ(endingOf(driver->rename(QLatin1String(upperId), QStringLiteral("New"))),
              QStringLiteral("Wait for recording, Library work or the account operation to finish."));
    EXPECT_TRUE(Access::titleRefresh(*driver).tasks().isEmpty());
    EXPECT_EQ(patches(QLatin1String(lowerId)), 0);
}

}
