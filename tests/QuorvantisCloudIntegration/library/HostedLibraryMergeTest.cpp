// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted Library folded into the local one: which recordings and receipts the merged lists
// hold, in what order, and which fields come from the service and which from the local twin.
#include <QuorvantisCloudIntegration/library/HostedLibraryMerge.h>

#include <gtest/gtest.h>

#include <optional>

namespace hosted_library_merge_test {

using State = RecordingTranscriptionState;

// One UUID in two spellings. The tests hand these to the local and service sides in different
// mixes, and the merge is expected to treat them as one key and to report the upper-case spelling.
// Ids that are no UUID, such as "B" and "b", stay distinct.
const QString kUpperId = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
// Built from kUpperId during static initialisation, which runs in order of definition within a
// source file, so this line has to stay below it.
const QString kLowerId = kUpperId.toLower();
const QUuid kLocalDevice = QUuid(QStringLiteral("11111111-1111-1111-1111-111111111111"));
const QUuid kRemoteDevice = QUuid(QStringLiteral("22222222-2222-2222-2222-222222222222"));
// A fixed segment id lets a test tell a kept local segment from one the merge built anew for the
// service's text.
const QUuid kLocalSegment = QUuid(QStringLiteral("33333333-3333-3333-3333-333333333333"));

// Dates differ in their second alone, so a merged date shows its source: 1 is a local recording,
// 30 a service recording, 2 a local receipt, 40 and 50 the two dates of a service paste. QTime
// accepts seconds from 0 to 59.
QDateTime mergeDate(int second)
{
    // Fixing the zone to UTC keeps the expected values the same whatever time zone the machine
    // runs in.
    return QDateTime(QDate(2026, 3, 1), QTime(8, 15, second), Qt::UTC);
}

// A local recording with title, date, duration and origin unlike those of remoteRecording, so a
// wrong choice of side shows up in a comparison. It is saved and complete by default, which means
// a service listing that omits it normally drops it; tests change isSaved or the state to alter
// that. Passing std::nullopt gives a recording with no state at all, which the merge treats
// differently from complete.
RecordingItem localRecording(const QString &id, const QString &text, std::optional<State> state = State::complete)
{
    return RecordingItem{.id = id,
                         .title = QStringLiteral("Local title"),
                         .createdAt = ReferenceDate::fromDateTime(mergeDate(1)),
                         .duration = 4.5,
                         .segments = {TranscriptSegment{.id = kLocalSegment, .start = 0.5, .text = text}},
                         .audioURL = QUrl(QStringLiteral("file:///library/%1.wav").arg(id)),
                         .rawText = QStringLiteral("raw"),
                         .isSaved = true,
                         .transcriptionState = state,
                         .originStation = QStringLiteral("Local desk"),
                         .originDeviceID = kLocalDevice,
                         .previousTranscripts = QStringList{QStringLiteral("older")}};
}

// The service's counterpart. Its duration is in milliseconds, so 2500 must arrive as 2.5 in the
// merged item. The title state is set, which keeps the rule for the service's default title out of
// play until a test clears it.
RemoteRecording remoteRecording(const QString &id, const QString &transcript)
{
    return RemoteRecording{.id = id,
                           .title = QStringLiteral("Service title"),
                           .titleState = QStringLiteral("generated"),
                           .createdAt = mergeDate(30),
                           .durationMs = 2500,
                           .transcript = transcript,
                           .provenance = RemoteRecording::Provenance{.originStation = QStringLiteral("Remote desk"),
                                                                     .originDeviceId = kRemoteDevice}};
}

// Merges recordings with both receipt lists empty. It also leaves out the last argument of merged,
// the ids whose audio exists here alone, so tests of that rule call merged directly.
HostedLibraryMerge mergeRecordings(const QList<RecordingItem> &local, const QList<RemoteRecording> &remote,
                                   const QSet<QString> &pendingDeletions = {})
{
    return HostedLibraryMerge::merged(local, {}, remote, {}, pendingDeletions);
}

// A list instead of a set, so that a comparison catches a wrong order and a repeated id as well as
// a missing one.
QStringList idsOf(const QList<RecordingItem> &items)
{
    QStringList ids;
    for (const RecordingItem &item : items)
        ids.append(item.id);
    return ids;
}

// Two rules meet here. The service's listing sets the head of the result, and of the local
// recordings it lacks, those that are unsaved or still pending follow in local order. An id in
// pendingDeletions is left out on both sides. Hence z, B and a, then "unsaved" and
// "saved-pending", while "saved-complete", "saved-settled" and "b" go because they are saved, not
// pending and no longer listed.
TEST(HostedLibraryMergeTest, RemoteRecordingsComeFirstInServiceOrderThenTheLocalOnesTheServiceLacks)
{
    RecordingItem unsaved = localRecording(QStringLiteral("unsaved"), QStringLiteral("u"));
    // Its state stays complete, so the cleared flag is the one thing that keeps it in the result.
    unsaved.isSaved = false;
    // "deleted-unsaved" is in fact saved and pending, just like "saved-pending", so nothing but
    // the deletion set explains why one goes and the other stays.
    const QList<RecordingItem> local{
        localRecording(QStringLiteral("saved-complete"), QStringLiteral("a")),
        unsaved,
        localRecording(QStringLiteral("saved-pending"), QStringLiteral("p"), State::pending),
        localRecording(QStringLiteral("saved-settled"), QStringLiteral("s"), std::nullopt),
        localRecording(QStringLiteral("b"), QStringLiteral("b")),
        localRecording(QStringLiteral("deleted-twin"), QStringLiteral("d"), State::failed),
        localRecording(QStringLiteral("deleted-unsaved"), QStringLiteral("x"), State::pending),
    };
    // The ids are deliberately out of alphabetical order: a merge that sorted them would not yield
    // z, B, a.
    const QList<RemoteRecording> remote{remoteRecording(QStringLiteral("z"), QStringLiteral("z")),
                                        remoteRecording(QStringLiteral("deleted-twin"), QStringLiteral("d2")),
                                        remoteRecording(QStringLiteral("B"), QStringLiteral("b")),
                                        remoteRecording(QStringLiteral("a"), QStringLiteral("a"))};

    // "deleted-twin" exists on both sides and "deleted-unsaved" here alone, which covers a
    // deletion the service has not yet carried out in its listing and one it never listed.
    const HostedLibraryMerge merge =
        mergeRecordings(local, remote, {QStringLiteral("deleted-twin"), QStringLiteral("deleted-unsaved")});

    // "B" is not a UUID: the service's "B" and the local "b" are two recordings.
    EXPECT_EQ(idsOf(merge.recordings), QStringList({"z", "B", "a", "unsaved", "saved-pending"}));
    EXPECT_TRUE(merge.receipts.isEmpty());
}

// The three recordings are alike in being saved and complete, and the service lists nothing, so
// the two id sets decide alone. "uploaded" is in neither and is dropped, "only-here" is kept for
// its audio, and "pending-deletion" is in both and goes, since a deletion outweighs audio that
// exists here alone.
TEST(HostedLibraryMergeTest, ASettledRecordingWhoseAudioIsHereAloneOutlivesAListingThatOmitsIt)
{
    const RecordingItem onlyHere = localRecording(QStringLiteral("only-here"), QStringLiteral("kept"));
    const RecordingItem uploaded = localRecording(QStringLiteral("uploaded"), QStringLiteral("dropped"));
    const RecordingItem pending = localRecording(QStringLiteral("pending-deletion"), QStringLiteral("gone"));

    // The empty lists are the local receipts, the service's recordings and the service's pastes,
    // in that order; then come the pending deletions and the ids whose audio is here alone.
    const HostedLibraryMerge merge = HostedLibraryMerge::merged(
        {onlyHere, uploaded, pending}, {}, {}, {}, {QStringLiteral("pending-deletion")},
        {QStringLiteral("only-here"), QStringLiteral("pending-deletion")});

    // Kept as it stands here: its audio, raw text and origin with it.
    EXPECT_EQ(merge.recordings, QList<RecordingItem>{onlyHere});
}

// Within a list the first entry for a key wins and later ones are ignored, even when they differ
// in content or in the spelling of the UUID. The three service recordings thus collapse into one
// with the text "first", and the two unsaved local ones into the one that still has "Local title".
TEST(HostedLibraryMergeTest, EachRecordingAndReceiptIsMergedOnceWhateverTheListsRepeat)
{
    RecordingItem unsaved = localRecording(QStringLiteral("unsaved"), QStringLiteral("u"));
    unsaved.isSaved = false;
    RecordingItem unsavedAgain = unsaved;
    unsavedAgain.title = QStringLiteral("Second copy");
    // Same key as the listing before it but in lower case, with another text and title, so that
    // either would betray the wrong winner.
    RemoteRecording again = remoteRecording(kLowerId, QStringLiteral("second"));
    again.title = QStringLiteral("Second listing");
    RemotePaste pasted{.id = kUpperId,
                       .text = QStringLiteral("first"),
                       .status = PasteDelivery::confirmed,
                       .occurredAt = mergeDate(5),
                       .createdAt = mergeDate(5)};
    // The copy differs in spelling and text alone; the text is what the last expectation reads to
    // see which one was used.
    RemotePaste pastedAgain = pasted;
    pastedAgain.id = kLowerId;
    pastedAgain.text = QStringLiteral("second");

    const HostedLibraryMerge merge = HostedLibraryMerge::merged(
        {unsaved, unsavedAgain}, {}, {remoteRecording(kUpperId, QStringLiteral("first")), again, remoteRecording(kUpperId, QStringLiteral("third"))},
        {pasted, pastedAgain}, {});

    EXPECT_EQ(idsOf(merge.recordings), QStringList({kUpperId, QStringLiteral("unsaved")}));
    EXPECT_EQ(merge.recordings[0].text(), QStringLiteral("first"));
    EXPECT_EQ(merge.recordings[1].title, QStringLiteral("Local title"));
    // A fatal check, because the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(merge.receipts.size(), 1);
    EXPECT_EQ(merge.receipts[0].text, QStringLiteral("first"));
}

// With no local twin there is nothing to fall back on: even the service's default title without a
// state is taken, and the text keeps its surrounding white space.
TEST(HostedLibraryMergeTest, ARemoteRecordingWithoutTwinTakesEverythingFromTheService)
{
    RemoteRecording remote = remoteRecording(kUpperId, QStringLiteral("  Service text\n"));
    remote.titleState = std::nullopt;
    remote.title = QStringLiteral("Recording");

    const HostedLibraryMerge merge = mergeRecordings({}, {remote});

    ASSERT_EQ(merge.recordings.size(), 1);
    // A copy, because the segment id has to be blanked below before the item can be compared as a
    // whole.
    RecordingItem item = merge.recordings[0];
    ASSERT_EQ(item.segments.size(), 1);
    // The merge makes this id itself, so its value cannot be predicted. It is checked for being
    // set and then cleared, which lets one comparison cover the rest.
    EXPECT_FALSE(item.segments[0].id.isNull());
    item.segments[0].id = {};
    // Fields not named here stand at their defaults, so the item is also expected to have no
    // audio, raw text, transcription state or previous transcripts. The duration is 2500 ms as
    // 2.5.
    EXPECT_EQ(item, (RecordingItem{.id = kUpperId,
                                   .title = QStringLiteral("Recording"),
                                   .createdAt = ReferenceDate::fromDateTime(mergeDate(30)),
                                   .duration = 2.5,
                                   .segments = {TranscriptSegment{.id = {}, .start = 0, .text = QStringLiteral("  Service text\n")}},
                                   .isSaved = true,
                                   .originStation = QStringLiteral("Remote desk"),
                                   .originDeviceID = kRemoteDevice}));
}

// Two local copies share the key. The one with audio is chosen as the twin although it comes
// second, so having audio outranks list order.
TEST(HostedLibraryMergeTest, TheTwinKeepsItsLocalFieldsAndIsFoundByKey)
{
    RecordingItem withoutAudio = localRecording(kUpperId, QStringLiteral("Same"));
    withoutAudio.audioURL = std::nullopt;
    withoutAudio.title = QStringLiteral("First without audio");
    RecordingItem withAudio = localRecording(kUpperId, QStringLiteral("Same"));
    withAudio.title = QStringLiteral("Second with audio");
    // Set on the winning copy so that the comparison also shows the limit surviving the merge.
    withAudio.hostedTranscriptLimit = 600;

    const HostedLibraryMerge merge = mergeRecordings({withoutAudio, withAudio}, {remoteRecording(kLowerId, QStringLiteral("Same"))});

    ASSERT_EQ(merge.recordings.size(), 1);
    // With equal texts the title is the sole field to change. Date, duration, segment, audio, raw
    // text and origin remain those of the local copy, as does its upper-case id although the
    // service sent the lower-case one.
    RecordingItem expected = withAudio;
    expected.title = QStringLiteral("Service title");
    EXPECT_EQ(merge.recordings[0], expected);
}

// The comparison of texts is exact, so " A" counts as different from "A". A blank service text
// leaves a pending or failed recording alone, but does replace the text of a complete one. The
// state moves to complete once the service has a text that is not blank, with two exceptions: a
// recording under a hosted limit stays pending, and one without a state stays without.
TEST(HostedLibraryMergeTest, ADifferentRemoteTextReplacesTheLocalOneUnlessItIsBlankAndUnfinished)
{
    // Each row starts from a local text "A". The column replaced says whether the service's text
    // takes over, and state is what the merged item must hold. The two are independent: "pending,
    // the same text" replaces nothing and still becomes complete, while "pending under a hosted
    // limit" takes "B" and remains pending. The blank row includes a no-break space, which counts
    // as white space too.
    const struct {
        const char *name;
        std::optional<State> localState;
        std::optional<double> limit;
        QString remoteText;
        bool replaced;
        std::optional<State> state;
    } cases[] = {
        {"pending, new text", State::pending, std::nullopt, QStringLiteral("B"), true, State::complete},
        {"failed, new text", State::failed, std::nullopt, QStringLiteral("B"), true, State::complete},
        {"interrupted, new text", State::interrupted, std::nullopt, QStringLiteral("B"), true, State::complete},
        {"pending under a hosted limit", State::pending, 600.0, QStringLiteral("B"), true, State::pending},
        {"complete, new text", State::complete, std::nullopt, QStringLiteral("B"), true, State::complete},
        {"no state, new text", std::nullopt, std::nullopt, QStringLiteral("B"), true, std::nullopt},
        {"the same text with white space", State::complete, std::nullopt, QStringLiteral(" A"), true, State::complete},
        {"pending, blank", State::pending, std::nullopt, QStringLiteral(" \n\u00a0\n "), false, State::pending},
        {"failed, empty", State::failed, std::nullopt, QString(), false, State::failed},
        {"complete, blank", State::complete, std::nullopt, QStringLiteral(" \n"), true, State::complete},
        {"pending, the same text", State::pending, std::nullopt, QStringLiteral("A"), false, State::complete},
    };
    for (const auto &testCase : cases) {
        // Adds the row's name to a failure message, since the checks below are shared by the whole
        // table.
        SCOPED_TRACE(testCase.name);
        RecordingItem local = localRecording(QStringLiteral("rec"), QStringLiteral("A"), testCase.localState);
        local.hostedTranscriptLimit = testCase.limit;

        const HostedLibraryMerge merge = mergeRecordings({local}, {remoteRecording(QStringLiteral("rec"), testCase.remoteText)});

        ASSERT_EQ(merge.recordings.size(), 1);
        const RecordingItem &item = merge.recordings[0];
        EXPECT_EQ(item.transcriptionState, testCase.state);
        if (testCase.replaced) {
            ASSERT_EQ(item.segments.size(), 1);
            // A replaced text gets a new segment starting at 0. Keeping the old id or the old
            // start of 0.5 would tie the new words to the former segment.
            EXPECT_NE(item.segments[0].id, kLocalSegment);
            EXPECT_EQ(item.segments[0].start, 0);
            EXPECT_EQ(item.segments[0].text, testCase.remoteText);
            // The replaced text goes to the end of the list, so the order runs from oldest to
            // newest.
            EXPECT_EQ(item.previousTranscripts, QStringList({"older", "A"}));
        } else {
            // Compares the whole segments, so the id and the start of 0.5 must survive along with
            // the text.
            EXPECT_EQ(item.segments, local.segments);
            EXPECT_EQ(item.previousTranscripts, local.previousTranscripts);
        }
    }
}

// Both texts are replaced by "B". Recording "a" had no list yet and gets one holding "A"; "b" had
// no text to lose, so its list must remain absent and not become an empty one.
TEST(HostedLibraryMergeTest, AReplacedTextStartsTheListOfPreviousTranscriptsAndAnEmptyOneIsNotKept)
{
    RecordingItem withText = localRecording(QStringLiteral("a"), QStringLiteral("A"));
    withText.previousTranscripts = std::nullopt;
    RecordingItem withoutText = localRecording(QStringLiteral("b"), QString());
    // Passing an empty text still creates a segment; clearing the list covers a recording that has
    // none.
    withoutText.segments.clear();
    withoutText.previousTranscripts = std::nullopt;

    const HostedLibraryMerge merge = mergeRecordings(
        {withText, withoutText}, {remoteRecording(QStringLiteral("a"), QStringLiteral("B")), remoteRecording(QStringLiteral("b"), QStringLiteral("B"))});

    ASSERT_EQ(merge.recordings.size(), 2);
    EXPECT_EQ(merge.recordings[0].previousTranscripts, QStringList({"A"}));
    EXPECT_EQ(merge.recordings[1].previousTranscripts, std::nullopt);
}

// The local title wins when three things hold together: the service's title is exactly
// "Recording", it has no title state, and the texts are equal. The first row meets them all, and
// each later row breaks a single one and therefore gets the service's title. The last shows that
// the match is case-sensitive.
TEST(HostedLibraryMergeTest, TheServicesDefaultTitleYieldsToTheLocalOneWhileTheTextIsUnchanged)
{
    const struct {
        const char *name;
        QString title;
        std::optional<QString> titleState;
        QString remoteText;
        QString mergedTitle;
    } cases[] = {
        {"default title, no state, same text", QStringLiteral("Recording"), std::nullopt, QStringLiteral("A"), QStringLiteral("Local title")},
        {"default title with a state", QStringLiteral("Recording"), QStringLiteral("pending"), QStringLiteral("A"), QStringLiteral("Recording")},
        {"default title, other text", QStringLiteral("Recording"), std::nullopt, QStringLiteral("B"), QStringLiteral("Recording")},
        {"another title", QStringLiteral("recording"), std::nullopt, QStringLiteral("A"), QStringLiteral("recording")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RemoteRecording remote = remoteRecording(QStringLiteral("rec"), testCase.remoteText);
        remote.title = testCase.title;
        remote.titleState = testCase.titleState;

        const HostedLibraryMerge merge = mergeRecordings({localRecording(QStringLiteral("rec"), QStringLiteral("A"))}, {remote});

        ASSERT_EQ(merge.recordings.size(), 1);
        EXPECT_EQ(merge.recordings[0].title, testCase.mergedTitle);
    }
}

// Station and device are settled separately. The twin lacks a station but has a device, so the
// merged origin combines the service's station with the local device.
TEST(HostedLibraryMergeTest, TheOriginComesFromTheTwinWhenItHasOneElseFromTheService)
{
    RecordingItem local = localRecording(QStringLiteral("rec"), QStringLiteral("A"));
    local.originStation = std::nullopt;
    RemoteRecording remote = remoteRecording(QStringLiteral("rec"), QStringLiteral("A"));

    const HostedLibraryMerge merge = mergeRecordings({local}, {remote});

    ASSERT_EQ(merge.recordings.size(), 1);
    EXPECT_EQ(merge.recordings[0].originStation, "Remote desk");
    EXPECT_EQ(merge.recordings[0].originDeviceID, kLocalDevice);
}

// Holds what a service paste has no field for, the context and the submission, and differs from
// remotePaste in delivery, text, destination and dates, so that the source of a merged field can
// be read off.
PasteReceipt localReceipt(const QString &id)
{
    return PasteReceipt{.id = id,
                        .recordingID = QStringLiteral("local-recording"),
                        .destination = QStringLiteral("Local app"),
                        .bundleIdentifier = QStringLiteral("org.example.Local"),
                        .context = QStringLiteral("Message field"),
                        .text = QStringLiteral("Local text"),
                        .createdAt = ReferenceDate::fromDateTime(mergeDate(2)),
                        .delivery = PasteDelivery::attempted,
                        .submission = PasteSubmission{.key = RecordingSubmitKey::commandEnter,
                                                      .outcome = RecordingSubmissionOutcome::keyPosted},
                        .originStation = QStringLiteral("Local desk"),
                        .originDeviceID = kLocalDevice};
}

// The two dates differ on purpose: a receipt without a twin must show 40, which proves that
// occurredAt is used and not createdAt.
RemotePaste remotePaste(const QString &id)
{
    return RemotePaste{.id = id,
                       .recordingId = std::nullopt,
                       .text = QStringLiteral("Service text"),
                       .destinationAppId = QStringLiteral("org.example.Editor"),
                       .destinationAppName = QStringLiteral("Editor"),
                       .status = PasteDelivery::confirmed,
                       .occurredAt = mergeDate(40),
                       .createdAt = mergeDate(50),
                       .originStation = QStringLiteral("Remote desk"),
                       .originDeviceId = kRemoteDevice};
}

// The service alone decides which receipts exist and in what order, so the local "gone"
// disappears. From a twin come the date, context, submission and, where it has them, the origin
// fields; recording id, destination, bundle identifier, text and delivery are the service's.
TEST(HostedLibraryMergeTest, ReceiptsAreExactlyTheServicesOverTheirLocalTwins)
{
    RemotePaste unnamed = remotePaste(QStringLiteral("unnamed"));
    unnamed.destinationAppName = std::nullopt;
    unnamed.destinationAppId = std::nullopt;
    // Refers to the local recording in the other spelling, and the receipt is expected to carry
    // that recording's upper-case id. "Not-Here" below matches no recording and passes through
    // unchanged.
    unnamed.recordingId = kLowerId;
    RemotePaste elsewhere = remotePaste(QStringLiteral("elsewhere"));
    elsewhere.recordingId = QStringLiteral("Not-Here");
    PasteReceipt twinWithoutOrigin = localReceipt(QStringLiteral("paste-b"));
    twinWithoutOrigin.originStation = std::nullopt;
    twinWithoutOrigin.originDeviceID = std::nullopt;

    // The local list holds the same key in both spellings, yet a single receipt may come out for
    // it.
    const HostedLibraryMerge merge = HostedLibraryMerge::merged(
        {localRecording(kUpperId, QStringLiteral("A"))},
        {localReceipt(QStringLiteral("gone")), localReceipt(kUpperId), twinWithoutOrigin, localReceipt(kLowerId)},
        {}, {unnamed, elsewhere, remotePaste(kLowerId), remotePaste(QStringLiteral("paste-b"))}, {});

    // With neither a name nor an id for the app, the destination reads "Unknown app". The two
    // receipts with twins have no recordingID: the service gave none, and the twin's
    // "local-recording" is not used in its place. "paste-b" has a twin without origin and so takes
    // the service's station and device, but still keeps the twin's date of second 2.
    const QList<PasteReceipt> expected{
        PasteReceipt{.id = QStringLiteral("unnamed"),
                     .recordingID = kUpperId,
                     .destination = QStringLiteral("Unknown app"),
                     .text = QStringLiteral("Service text"),
                     .createdAt = ReferenceDate::fromDateTime(mergeDate(40)),
                     .delivery = PasteDelivery::confirmed,
                     .originStation = QStringLiteral("Remote desk"),
                     .originDeviceID = kRemoteDevice},
        PasteReceipt{.id = QStringLiteral("elsewhere"),
                     .recordingID = QStringLiteral("Not-Here"),
                     .destination = QStringLiteral("Editor"),
                     .bundleIdentifier = QStringLiteral("org.example.Editor"),
                     .text = QStringLiteral("Service text"),
                     .createdAt = ReferenceDate::fromDateTime(mergeDate(40)),
                     .delivery = PasteDelivery::confirmed,
                     .originStation = QStringLiteral("Remote desk"),
                     .originDeviceID = kRemoteDevice},
        PasteReceipt{.id = kUpperId,
                     .destination = QStringLiteral("Editor"),
                     .bundleIdentifier = QStringLiteral("org.example.Editor"),
                     .context = QStringLiteral("Message field"),
                     .text = QStringLiteral("Service text"),
                     .createdAt = ReferenceDate::fromDateTime(mergeDate(2)),
                     .delivery = PasteDelivery::confirmed,
                     .submission = localReceipt(kUpperId).submission,
                     .originStation = QStringLiteral("Local desk"),
                     .originDeviceID = kLocalDevice},
        PasteReceipt{.id = QStringLiteral("paste-b"),
                     .destination = QStringLiteral("Editor"),
                     .bundleIdentifier = QStringLiteral("org.example.Editor"),
                     .context = QStringLiteral("Message field"),
                     .text = QStringLiteral("Service text"),
                     .createdAt = ReferenceDate::fromDateTime(mergeDate(2)),
                     .delivery = PasteDelivery::confirmed,
                     .submission = localReceipt(kUpperId).submission,
                     .originStation = QStringLiteral("Remote desk"),
                     .originDeviceID = kRemoteDevice},
    };
    EXPECT_EQ(merge.receipts, expected);
}

}
