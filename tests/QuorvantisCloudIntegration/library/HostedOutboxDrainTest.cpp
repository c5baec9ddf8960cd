// SPDX-License-Identifier: GPL-3.0-or-later
// The drain of the hosted outbox against the service double: titles by PATCH, paste receipts by
// POST behind their admissions, and what stays queued after each way it can end.
#include "HostedOutboxDrainFixture.h"

#include <QuorvantisFoundation/Uuid.h>

namespace hosted_outbox_drain_test {

using Access = HostedRecordingDriverAccess;

// Tests compare the drain's ending with this whole text, so a change of wording in the driver has
// to be made here as well.
const QString kWaitingForLabel = QStringLiteral(
    "Saved paste history is waiting for an API that supports its original computer label. Reopen the library after "
    "the service is restored.");
// The ending when the body built now no longer has the digest that was admitted.
const QString kChanged = QStringLiteral(
    "Saved paste history changed after an unconfirmed sync. Its original submission will not be replaced automatically.");

// Adds nothing to the fixture; it gives these tests a suite of their own.
class HostedOutboxDrainTest : public HostedOutboxDrainFixture {};

// Not even a credential is asked for, so an idle drain costs no sign-in traffic.
TEST_F(HostedOutboxDrainTest, AnEmptyOutboxSendsNothing)
{
    const auto driver = makeDrainingDriver();
    EXPECT_EQ(flushed(*driver), QString());
    EXPECT_EQ(hosted.server().requests().size(), 0);
    EXPECT_EQ(credentialsIssued, 0);
}

// The second of three receipts meets the error. Refused for good, it is set aside and the third
// still goes; with a passing failure it stays at the head of the queue and the third is not tried,
// which keeps the order.
TEST_F(HostedOutboxDrainTest, ReceiptsGoInOrderAndARefusalForGoodLeavesTheQueueWhereAPassingFailureEndsTheDrain)
{
    struct Case {
        int status;
        // Left empty where the drain runs to its end.
        QString ending;
        int queued; // of the three, the last ones still queued after the drain
        int posted; // of the three, the first ones the service was sent
        QByteArray code = "REFUSED";
    };
    const QString sessionDead = QStringLiteral("Your hosted session is unavailable. Sign in again.");
    const std::vector<Case> cases{
        {409, {}, 0, 3},
        {422, {}, 0, 3},
        {429, QStringLiteral("The hosted service is receiving too many requests. Try again shortly."), 2, 2},
        {503, QStringLiteral("The hosted service is temporarily unavailable. Try again shortly."), 2, 2},
        // A dead credential refuses no receipt: they wait for the next sign-in.
        {403, sessionDead, 2, 2, "invalid_token"},
        {400, sessionDead, 2, 2, "TOKEN_EXPIRED"},
        {401, sessionDead, 2, 2},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.status);
        QStringList all;
        QList<PasteReceipt> queued;
        for (int n = 1; n <= 3; ++n) {
            // The status is part of the id because the service double keeps its record of bodies
            // through all cases.
            all << QStringLiteral("r-%1-%2").arg(test.status).arg(n);
            queued << receipt(all.last());
        }
        hosted.server().clearFaults();
        events.clear();
        credentialsIssued = 0;
        writeOutbox(queuing(queued));
        // Only the second POST fails, so the first receipt shows acceptance and the third shows
        // whether the drain went on.
        hosted.server().fault("POST", kPastePath, HttpFaults::errorStatus(test.status, test.code, HttpFault::ErrorShape::flat),
                              {.nth = 2});
        // The server's count is never reset, so each case measures the difference.
        const qsizetype postsBefore = hosted.server().count("POST", kPastePath);
        const auto driver = makeDrainingDriver();

        EXPECT_EQ(flushed(*driver), test.ending);
        // With 2 still queued this is mid(1), the second and third receipts; with 0 it is mid(3),
        // an empty list.
        EXPECT_EQ(ids(outboxOnDisk().receipts), all.mid(3 - test.queued));
        // An admission stays only with the receipt whose submission it began.
        EXPECT_EQ(outboxOnDisk().receiptAdmissions.keys(), all.mid(3 - test.queued, std::min(test.queued, 1)));
        // The driver's copy in memory must match what it saved, or its next write would bring back
        // a receipt already dealt with.
        EXPECT_EQ(driver->outbox(), outboxOnDisk());
        // A refusal for good is remembered by id, so that the paste can stay in the local history
        // though the service does not list it.
        EXPECT_EQ(outboxOnDisk().refusedReceipts, test.ending.isEmpty() ? QSet<QString>{all[1]} : QSet<QString>());
        EXPECT_EQ(hosted.server().count("POST", kPastePath) - postsBefore, test.posted);
        EXPECT_EQ(hosted.pasteHistory.bodies(all[0]).size(), 1);
        // The third receipt is sent in the cases where all three were posted, and in no other.
        EXPECT_EQ(hosted.pasteHistory.bodies(all[2]).size(), test.posted == 3 ? 1 : 0);
        // A credential of its own for each receipt tried.
        EXPECT_EQ(credentialsIssued, test.posted);
        // A refusal for good is told, naming the paste; a passing failure is the caller's to tell.
        const auto failures = sent<DriverEvent::Failure>();
        if (test.ending.isEmpty()) {
            ASSERT_EQ(failures.size(), 1u);
            // Only the beginning and the end are compared; what stands between them is left open.
            const QString &message = failures[0].first.message;
            EXPECT_TRUE(message.startsWith(QStringLiteral("The paste into Editor of "))) << message.toStdString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("could not be synced and stays on this computer only. The hosted API "
                                                        "request failed (HTTP %1).")
                                             .arg(test.status)))
                << message.toStdString();
        } else {
            EXPECT_TRUE(failures.empty());
        }
        // Ends this driver's work before the next pass writes the same outbox file.
        driver->cancelBackgroundWork();
    }
}

// A refresh replaces the history with the service's listing, which would drop a paste the service
// refused. The refusal noted in the outbox is what keeps it, and deleting the paste clears that
// note.
TEST_F(HostedOutboxDrainTest, AReceiptRefusedForGoodStaysInThisComputersHistoryAndIsDeletedHereAlone)
{
    const PasteReceipt refused = receipt(QLatin1String(upperId));
    LibraryArchive{{}, {refused}}.write(folder);
    // The core is made after the archive is written, so that it loads the receipt from it.
    core = makeCore();
    writeOutbox(queuing({refused}));
    hosted.server().fault("POST", kPastePath, HttpFaults::errorStatus(422, "INVALID_RECEIPT", HttpFault::ErrorShape::flat));
    const auto driver = makeDrainingDriver();

    // The refresh's listing does not have it; this computer's history keeps it all the same.
    EXPECT_EQ(endingOf(driver->refresh()), QString());
    // The note uses the lower-case key although the receipt itself keeps its upper-case id.
    EXPECT_EQ(outboxOnDisk().refusedReceipts, QSet<QString>{QLatin1String(lowerId)});
    EXPECT_TRUE(outboxOnDisk().receipts.isEmpty());
    ASSERT_EQ(core->receipts().size(), 1);
    EXPECT_EQ(core->receipts().first(), refused);
    // The second refresh shows that the note is not used up by the first and that the receipt is
    // not posted again.
    EXPECT_EQ(endingOf(driver->refresh()), QString());
    EXPECT_EQ(hosted.server().count("POST", kPastePath), 1);
    EXPECT_EQ(core->receipts().size(), 1);

    EXPECT_EQ(endingOf(driver->deletePasteReceipt(QLatin1String(upperId))), QString());
    // The service never had this receipt, so there is nothing to delete there.
    EXPECT_EQ(hosted.server().count("DELETE", kPastePath + '/' + QByteArray(upperId)), 0);
    EXPECT_TRUE(core->receipts().isEmpty());
    // The refusal goes along with the paste; otherwise it would stay in the outbox for a receipt
    // that no longer exists.
    EXPECT_EQ(outboxOnDisk(), Outbox());
    driver->cancelBackgroundWork();
}

// The stalled POST holds the refresh between taking its list and reading the service's history. A
// paste made in that gap is in neither, so the refresh has to add it from the queue.
TEST_F(HostedOutboxDrainTest, APasteMadeWhileARefreshSendsTheQueueStaysInThisComputersHistoryUntilItIsSent)
{
    writeOutbox(queuing({receipt(QStringLiteral("r-1"))}));
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("POST", kPastePath, HttpFaults::stall(gate));
    const auto driver = makeDrainingDriver();
    core->installEngine(RecordingEngineHome::open(folder + QStringLiteral("/core-home"), QStringLiteral("org.example.engine")),
                        nullptr, ProductPreferences());
    // The refresh is held as a shared task so that the test can act while it runs and still read
    // its ending later.
    const SharedTask<void> refreshing(driver->refresh());
    // A stalled POST proves that the flush has already begun with "r-1"; a paste made sooner might
    // have joined the same flush.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));

    // The flush has taken its list: this paste waits for the next one.
    RecentPaste paste;
    paste.id = QUuid::createUuid();
    paste.text = QStringLiteral("pasted during the refresh");
    paste.appName = QStringLiteral("Editor");
    paste.verified = true;
    paste.timestamp = scheduler.clock().currentDateTime();
    // The list is filled before the change is announced, so the paste is there when the core
    // looks.
    lastEngine->pastes = {paste};
    lastEngine->announceChange();
    const QString id = uuidText(paste.id);
    // The history is awaited first: once it shows the paste, the outbox is checked for it behind
    // "r-1".
    ASSERT_TRUE(runUntil([&] { return ids(core->receipts()) == QStringList{id}; }));
    ASSERT_EQ(ids(outboxWritten().receipts), QStringList({QStringLiteral("r-1"), id}));
    gate->open();

    // The lists are sorted because this test is about which receipts are kept and not about their
    // order.
    const auto sorted = [](QStringList found) {
        found.sort();
        return found;
    };
    QStringList both{QStringLiteral("r-1"), id};
    both.sort();
    EXPECT_EQ(endingOf(refreshing), QString());
    // The first receipt as the service lists it, the new paste as this computer made it.
    EXPECT_EQ(sorted(ids(core->receipts())), both);
    // The saved history must agree with the one in memory, or the paste would be lost at the next
    // start.
    EXPECT_EQ(sorted(ids(LibraryArchive::read(folder)->receipts)), both);
    // The first receipt was accepted and left the queue; the later one is untouched by that
    // removal.
    EXPECT_EQ(ids(outboxOnDisk().receipts), QStringList{id});

    // Sent by the next refresh, which lists it.
    EXPECT_EQ(endingOf(driver->refresh()), QString());
    EXPECT_EQ(hosted.pasteHistory.bodies(id).size(), 1);
    EXPECT_EQ(outboxOnDisk(), Outbox());
    EXPECT_EQ(sorted(ids(core->receipts())), both);
    driver->cancelBackgroundWork();
}

// If the process ended between the POST and the save of an admission, the next start could not
// tell that an attempt had been made or what it contained. So the save has to come first.
TEST_F(HostedOutboxDrainTest, TheAdmissionIsOnDiskWithTheBodysDigestBeforeThePostArrives)
{
    writeOutbox(queuing({receipt(QLatin1String(upperId))}));
    std::optional<Outbox> onArrival;
    QByteArray body;
    // The observer runs as the request arrives, so it sees the outbox before an acceptance can
    // remove the admission.
    hosted.server().observe([&](const HttpStandIn::Request &request) {
        if (request.method == "POST" && request.path == kPastePath) {
            onArrival = outboxOnDisk();
            body = request.body;
        }
    });
    const auto driver = makeDrainingDriver();

    EXPECT_EQ(flushed(*driver), QString());
    // Stops here if no POST arrived, since the lines below read through the optional.
    ASSERT_TRUE(onArrival);
    EXPECT_EQ(onArrival->receipts.size(), 1);
    ASSERT_TRUE(onArrival->receiptAdmissions.contains(QLatin1String(lowerId)));
    // The digest is taken over the parsed object, so it is the body's content that has to match
    // the admission.
    EXPECT_EQ(onArrival->receiptAdmissions.value(QLatin1String(lowerId)).bodySHA256,
              HostedReceiptBody::digest(QJsonDocument::fromJson(body).object()));
    EXPECT_EQ(outboxOnDisk(), Outbox());
}

// Two queued receipts whose ids differ in letter case alone are one receipt to the outbox, so
// accepting the first removes both.
TEST_F(HostedOutboxDrainTest, OneUuidInTwoLetterCasesLeavesWithTheFirstAcceptance)
{
    writeOutbox(queuing({receipt(QLatin1String(upperId), QStringLiteral("first")),
                         receipt(QLatin1String(lowerId), QStringLiteral("second"))}));
    const auto driver = makeDrainingDriver();

    // The second was removed with the first, as a receipt removed while its credential came.
    EXPECT_EQ(flushed(*driver), QStringLiteral("cancelled"));
    // The second text is never sent: it would be a second submission under the same id.
    EXPECT_EQ(hosted.server().count("POST", kPastePath), 1);
    EXPECT_EQ(outboxOnDisk(), Outbox());
    // The cancelled ending leaves nothing behind that would make the following drain fail.
    EXPECT_EQ(flushed(*driver), QString());
    EXPECT_EQ(hosted.server().count("POST", kPastePath), 1);
}

// Waiting for a credential suspends the drain, and the queue may change in the meantime. The drain
// must look again afterwards and not send a receipt that has been removed.
TEST_F(HostedOutboxDrainTest, AReceiptRemovedWhileItsCredentialCameEndsTheDrainAndTheNextGoesOn)
{
    writeOutbox(queuing({receipt(QStringLiteral("r-1")), receipt(QStringLiteral("r-2"))}));
    const auto driver = makeDrainingDriver();
    const std::shared_ptr<QPromise<void>> held = holdCredentials();
    const SharedTask<void> flushing(Access::flush(*driver));
    // At this count the drain has asked for the credential of "r-1" and is waiting at the gate.
    ASSERT_TRUE(runUntil([&] { return credentialsIssued == 1; }));
    // Changes the driver's outbox in memory directly; the file on disk still lists both receipts.
    Access::outbox(*driver).receipts.removeFirst();
    held->finish();

    EXPECT_EQ(endingOf(flushing), QStringLiteral("cancelled"));
    // Not even "r-2" was sent: the drain ends instead of continuing with a list that has changed.
    EXPECT_EQ(hosted.server().count("POST", kPastePath), 0);
    credentialGate.reset();
    // A new drain starts from the changed queue, so it sends "r-2" and saves an outbox without
    // either receipt.
    EXPECT_EQ(flushed(*driver), QString());
    EXPECT_EQ(hosted.pasteHistory.bodies(QStringLiteral("r-1")).size(), 0);
    EXPECT_EQ(hosted.pasteHistory.bodies(QStringLiteral("r-2")).size(), 1);
    EXPECT_EQ(outboxOnDisk(), Outbox());
}

// The receipt always carries a station and a device id. Each goes into the body only if the
// credential names its capability, and the admission must record the same choice so that a resend
// can rebuild the body.
TEST_F(HostedOutboxDrainTest, TheCredentialsCapabilitiesDecideWhichOriginIsSentAndAdmitted)
{
    struct Case {
        const char *name;
        // No value stands for a credential without a wire protocol and an empty list for one that
        // offers neither; both must send no origin.
        std::optional<QStringList> capabilities;
        std::optional<QString> station;
        std::optional<QString> device;
    };
    const QString device = QLatin1String(otherId);
    const std::vector<Case> cases{
        {"no wire protocol", std::nullopt, std::nullopt, std::nullopt},
        {"neither capability", QStringList{}, std::nullopt, std::nullopt},
        {"both", QStringList{"origin-station", "origin-device-id"}, QStringLiteral("studio"), device},
        {"the station alone", QStringList{"origin-station"}, QStringLiteral("studio"), std::nullopt},
        {"the device alone", QStringList{"origin-device-id"}, std::nullopt, device},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QString id = QString::fromLatin1(test.name);
        writeOutbox(queuing({receipt(id)}));
        wireProtocol = test.capabilities ? std::optional(HostedWireProtocol{QStringLiteral("1.0"), *test.capabilities}) : std::nullopt;
        std::optional<ReceiptAdmission> admitted;
        // The acceptance removes the admission, so it has to be caught while the request is
        // arriving.
        hosted.server().observe([&](const HttpStandIn::Request &) {
            const Outbox onDisk = outboxOnDisk();
            if (onDisk.receiptAdmissions.contains(id))
                admitted = onDisk.receiptAdmissions.value(id);
        });
        const auto driver = makeDrainingDriver();

        EXPECT_EQ(flushed(*driver), QString());
        const QList<QByteArray> bodies = hosted.pasteHistory.bodies(id);
        ASSERT_EQ(bodies.size(), 1);
        const QJsonObject sent = QJsonDocument::fromJson(bodies.first()).object();
        // Tells an absent member from one that is present but empty; a capability that is missing
        // must leave the member out.
        const auto member = [&sent](const char *key) {
            return sent.contains(QLatin1String(key)) ? std::optional(sent.value(QLatin1String(key)).toString()) : std::nullopt;
        };
        EXPECT_EQ(member("originStation"), test.station);
        EXPECT_EQ(member("originDeviceId"), test.device);
        ASSERT_TRUE(admitted);
        EXPECT_EQ(admitted->originStation, test.station);
        // Only the presence of the device is compared here; its value was checked in the body
        // above.
        EXPECT_EQ(admitted->originDeviceId.has_value(), test.device.has_value());
    }
}

// After an admission the service may already hold the receipt, so sending a different body under
// its id could contradict the first. The drain reports why it stops and leaves the queue as it is.
TEST_F(HostedOutboxDrainTest, AnAdmissionThatCannotBeSentAgainAsItWasIsRefusedAtEveryDrain)
{
    const PasteReceipt queued = receipt(QLatin1String(lowerId));
    // These copies differ in the delivery alone, which is enough to change the body's digest.
    PasteReceipt attempted = queued;
    attempted.delivery = PasteDelivery::attempted;
    PasteReceipt confirmed = queued;
    confirmed.delivery = PasteDelivery::confirmed;
    struct Case {
        const char *name;
        PasteReceipt receipt;
        ReceiptAdmission admission;
        QString refusal;
    };
    // In the first case the admission names a station while the credential has no protocol to send
    // it with. In the second the digest was taken with the delivery `attempted`, but the receipt
    // now says `confirmed`.
    const std::vector<Case> cases{
        {"admitted with its station, now an API without it", queued,
         admitted(queued, QStringLiteral("studio"), std::nullopt), kWaitingForLabel},
        {"its delivery changed after the attempt", confirmed, admitted(attempted, std::nullopt, std::nullopt), kChanged},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const Outbox stored = queuing({test.receipt}, {{QLatin1String(lowerId), test.admission}});
        writeOutbox(stored);
        const auto driver = makeDrainingDriver();
        // The second drain shows that the first changed nothing: no admission was replaced or
        // dropped to get past the refusal.
        for (int drain = 0; drain < 2; ++drain)
            EXPECT_EQ(flushed(*driver), test.refusal);
        EXPECT_EQ(hosted.server().count("POST", kPastePath), 0);
        EXPECT_EQ(outboxOnDisk(), stored);
        // Memory is checked as well as the file, since a change left there would be saved by the
        // next write.
        EXPECT_EQ(driver->outbox(), stored);
    }

    // The capability back, the admitted receipt goes as it was admitted.
    wireProtocol = HostedWireProtocol{QStringLiteral("1.0"), {QStringLiteral("origin-station")}};
    // The first case's receipt and admission again. Only the credential has changed, so the body
    // can now be rebuilt with the digest that was admitted.
    writeOutbox(queuing({queued}, {{QLatin1String(lowerId), cases.front().admission}}));
    const auto driver = makeDrainingDriver();
    EXPECT_EQ(flushed(*driver), QString());
    EXPECT_EQ(outboxOnDisk(), Outbox());
}

// Turning off the keeping of text applies to what is not yet admitted. Here the digest already
// covers the text, so removing it would make the body differ from the one that may have been sent.
TEST_F(HostedOutboxDrainTest, AnAdmittedReceiptKeepsTheTextItWasAdmittedWithAfterTextStopsBeingKept)
{
    const PasteReceipt queued = receipt(QLatin1String(lowerId), QStringLiteral("secret words"));
    // Queued with its admission before the preference changes, as after an earlier attempt.
    writeOutbox(queuing({queued}, {{QLatin1String(lowerId), admitted(queued, std::nullopt, std::nullopt)}}));
    const auto driver = makeDrainingDriver();
    ProductPreferences preferences = preferencesWith(TranscriptionMode::hosted, false);
    preferences.retainPasteText = false;
    driver->updatePreferences(preferences);

    EXPECT_EQ(flushed(*driver), QString());
    const QList<QByteArray> bodies = hosted.pasteHistory.bodies(QLatin1String(lowerId));
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(bodies.first()).object().value(QStringLiteral("text")), QStringLiteral("secret words"));
}

// A title can be sent, dropped because its recording is gone or being deleted, or held until the
// transcription is settled. None of these ends the drain with an error.
TEST_F(HostedOutboxDrainTest, ATitleIsSentDroppedOrHeldByWhatTheLocalLibraryHolds)
{
    RecordingItem complete = savedRecording(QLatin1String(lowerId));
    RecordingItem pending = complete;
    pending.transcriptionState = RecordingTranscriptionState::pending;
    RecordingItem limitedBlank = complete;
    // A failed transcription holds the title back only together with a hosted limit and a
    // transcript of nothing but white space. The copy made from it below differs by having words,
    // and its title is sent.
    limitedBlank.transcriptionState = RecordingTranscriptionState::failed;
    limitedBlank.hostedTranscriptLimit = 600;
    limitedBlank.segments.front().text = QStringLiteral(" \n ");
    RecordingItem limitedWithText = limitedBlank;
    limitedWithText.segments.front().text = QStringLiteral("some words");
    struct Case {
        const char *name;
        std::optional<RecordingItem> local;
        bool pendingDeletion;
        // `sent` and `stays` are both false where the title is dropped: no PATCH, and nothing left
        // in the queue.
        bool sent;
        bool stays;
    };
    const std::vector<Case> cases{
        {"complete", complete, false, true, false},
        {"not in the local Library", std::nullopt, false, false, false},
        {"transcription pending", pending, false, false, true},
        {"failed with a blank transcript under the hosted limit", limitedBlank, false, false, true},
        {"failed with words under the hosted limit", limitedWithText, false, true, false},
        {"pending deletion", complete, true, false, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        hosted.server().clearFaults();
        const qsizetype patchesBefore = hosted.server().count("PATCH", titlePath(QLatin1String(lowerId)));
        storeLibrary(test.local ? QList<RecordingItem>{*test.local} : QList<RecordingItem>{});
        serviceHas(QLatin1String(lowerId));
        // In the last case the outbox holds both an intent to delete and a title for the same
        // recording; the title must then not be sent.
        Outbox stored = test.pendingDeletion ? deleting(QLatin1String(lowerId), complete.audioURL) : Outbox();
        stored.titles.insert(QLatin1String(lowerId), QStringLiteral("Chosen here"));
        writeOutbox(stored);
        const auto driver = makeDrainingDriver();
        // The driver learns of the recording through the core's event; in the case without one,
        // nothing is announced.
        if (test.local)
            coreSends(DriverEvent::library({*test.local}));

        EXPECT_EQ(flushed(*driver), QString());
        // The service double keeps its counts from case to case, so the difference since the start
        // of this one is compared.
        EXPECT_EQ(hosted.server().count("PATCH", titlePath(QLatin1String(lowerId))) - patchesBefore, test.sent ? 1 : 0);
        EXPECT_EQ(outboxOnDisk().titles.contains(QLatin1String(lowerId)), test.stays);
        EXPECT_EQ(driver->outbox(), outboxOnDisk());
        driver->cancelBackgroundWork();
    }
}

// Holding is not dropping: the title waits in the outbox, and a later drain sends it without the
// user choosing it again.
TEST_F(HostedOutboxDrainTest, AHeldTitleIsSentOnceItsRecordingIsComplete)
{
    // The library spells the id in upper case and the queued title in lower case, so the two have
    // to be matched by key.
    RecordingItem recording = savedRecording(QLatin1String(upperId));
    recording.transcriptionState = RecordingTranscriptionState::interrupted;
    storeLibrary({recording});
    serviceHas(QLatin1String(lowerId));
    writeOutbox(titled(QLatin1String(lowerId), QStringLiteral("Chosen here")));
    const auto driver = makeDrainingDriver();
    coreSends(DriverEvent::library({recording}));
    EXPECT_EQ(flushed(*driver), QString());
    EXPECT_EQ(hosted.server().count("PATCH", titlePath(QLatin1String(lowerId))), 0);

    recording.transcriptionState = RecordingTranscriptionState::complete;
    // The library is not stored again: this event alone tells the driver that the transcription is
    // complete.
    coreSends(DriverEvent::library({recording}));
    EXPECT_EQ(flushed(*driver), QString());
    EXPECT_EQ(hosted.recordings.stored(QLatin1String(lowerId))->title, QStringLiteral("Chosen here"));
    EXPECT_EQ(outboxOnDisk(), Outbox());
}

// The answer to a PATCH settles only the title that was sent. Removing whatever is queued under
// the key would lose the title chosen meanwhile.
TEST_F(HostedOutboxDrainTest, ATitleChosenAgainWhileItsPatchWasOutStaysQueued)
{
    const RecordingItem recording = savedRecording(QLatin1String(lowerId));
    storeLibrary({recording});
    serviceHas(QLatin1String(lowerId));
    writeOutbox(titled(QLatin1String(lowerId), QStringLiteral("First")));
    const auto gate = std::make_shared<HttpGate>();
    hosted.server().fault("PATCH", titlePath(QLatin1String(lowerId)), HttpFaults::stall(gate));
    const auto driver = makeDrainingDriver();
    coreSends(DriverEvent::library({recording}));

    const SharedTask<void> flushing(Access::flush(*driver));
    // From here on "First" is on its way to the service, so the change below cannot reach that
    // request.
    ASSERT_TRUE(runUntil([&] { return hosted.server().stalled() == 1; }));
    Access::outbox(*driver).titles.insert(QLatin1String(lowerId), QStringLiteral("Second"));
    gate->open();
    EXPECT_EQ(endingOf(flushing), QString());
    // The entry holds "Second" and not "First", so it stays for the next drain.
    EXPECT_EQ(outboxOnDisk().titles, (QMap<QString, QString>{{QLatin1String(lowerId), QStringLiteral("Second")}}));
}

// The middle one of three titles is refused, with a receipt queued as well. For good, the title is
// dropped and told to the user while the rest goes on; otherwise it and all behind it wait.
TEST_F(HostedOutboxDrainTest, ATitleRefusedForGoodLeavesTheQueueAndARenameAfterItReachesTheService)
{
    // The keys are in ascending order because the queue of titles is a QMap, which iterates by
    // key; the second one here is thus the second sent.
    const QStringList keys{QStringLiteral("0a000000-0000-4000-8000-000000000001"),
                           QStringLiteral("0a000000-0000-4000-8000-000000000002"),
                           QStringLiteral("0a000000-0000-4000-8000-000000000003")};
    QList<RecordingItem> recordings;
    Outbox stored;
    for (const QString &key : keys) {
        recordings.append(savedRecording(key));
        serviceHas(key);
        stored.titles.insert(key, QStringLiteral("Title of ") + key);
    }
    // Shows whether the drain gets past the titles to the receipts.
    stored.receipts = {receipt(QStringLiteral("r-1"))};
    struct Case {
        int status;
        // Whether the status, with its code, settles this title or only stops the present drain.
        bool forGood;
        QByteArray code = "REFUSED";
    };
    // An answer that says the credential is dead refuses no title: it waits for the next sign-in.
    for (const Case &test : {Case{404, true}, Case{409, true}, Case{401, false}, Case{503, false}, Case{403, false, "invalid_token"},
                             Case{400, false, "SESSION_EXPIRED"}}) {
        SCOPED_TRACE(test.status);
        hosted.server().clearFaults();
        // Failures of an earlier case would otherwise be counted in this one.
        events.clear();
        // The second recording was deleted on another computer, say: its title is refused.
        hosted.server().fault("PATCH", titlePath(keys[1]), HttpFaults::errorStatus(test.status, test.code, HttpFault::ErrorShape::flat));
        storeLibrary(recordings);
        writeOutbox(stored);
        // Both counts run on through the cases, so the checks below compare with the values before
        // this drain.
        const qsizetype thirdBefore = hosted.server().count("PATCH", titlePath(keys[2]));
        const qsizetype postsBefore = hosted.server().count("POST", kPastePath);
        const auto driver = makeDrainingDriver();
        coreSends(DriverEvent::library(recordings));

        const QString ending = flushed(*driver);
        const auto failures = sent<DriverEvent::Failure>();
        if (test.forGood) {
            EXPECT_EQ(ending, QString());
            EXPECT_EQ(outboxOnDisk(), Outbox());
            EXPECT_EQ(hosted.server().count("PATCH", titlePath(keys[2])), thirdBefore + 1);
            // The receipt is posted too: a refused title does not stand in the way of the rest of
            // the queue.
            EXPECT_EQ(hosted.server().count("POST", kPastePath), postsBefore + 1);
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].first.message,
                      QStringLiteral("The title “Title of %1” could not be synced and was taken off the sync queue. The hosted API "
                                     "request failed (HTTP %2).")
                          .arg(keys[1])
                          .arg(test.status));

            // Nothing of it holds back the user's next rename.
            EXPECT_EQ(endingOf(driver->rename(keys[0], QStringLiteral("Renamed later"))), QString());
            EXPECT_EQ(hosted.recordings.stored(keys[0])->title, QStringLiteral("Renamed later"));
        } else {
            EXPECT_FALSE(ending.isEmpty());
            // The ending must be the service's failure; "cancelled" would mean that the queue had
            // changed under the drain.
            EXPECT_NE(ending, QStringLiteral("cancelled"));
            // The first title was accepted and removed, so mid(1) leaves the refused one and the
            // one behind it.
            EXPECT_EQ(outboxOnDisk().titles.keys(), keys.mid(1));
            EXPECT_EQ(outboxOnDisk().receipts.size(), 1);
            EXPECT_EQ(hosted.server().count("PATCH", titlePath(keys[2])), thirdBefore);
            // The drain stopped among the titles, before it came to any receipt.
            EXPECT_EQ(hosted.server().count("POST", kPastePath), postsBefore);
            EXPECT_TRUE(failures.empty());

            // Once the service takes the credential again (a new sign-in, say), everything goes.
            hosted.server().clearFaults();
            // The same driver drains again, so the failure left no state in it that blocks a
            // retry.
            EXPECT_EQ(flushed(*driver), QString());
            EXPECT_EQ(outboxOnDisk(), Outbox());
            // The title that failed before has now reached the service, so waiting in the queue
            // lost nothing.
            EXPECT_EQ(hosted.recordings.stored(keys[1])->title, QStringLiteral("Title of ") + keys[1]);
        }
        driver->cancelBackgroundWork();
    }
}

}
