// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/preview/PreviewSessionDriver.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/ThrownError.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace PreviewSessionDriverTest {
// Turns a task into a plain result: SharedTask takes the task over and offers a future, and
// waitFor waits on that. The task is moved because QCoro tasks cannot be copied. It also serves
// tasks without a result, as a function returning void may return a void expression.
template<typename T>
T await(QCoro::Task<T> task)
{
    return waitFor(SharedTask<T>(std::move(task)).future());
}

// Every event the driver sends, in order, with the scope it carries.
class PreviewSessionDriverTest : public ::testing::Test {
protected:
    // Declared before `driver`, which is constructed from it; members are initialised in the order
    // of their declaration.
    FakeClock clock;
    PreviewSessionDriver driver { clock };
    QList<DriverEvent> events;

    // Not part of the set-up, so that a test can populate the driver first and record only the
    // events sent after this call.
    void listen()
    {
        driver.setOnEvent([this](const DriverEvent &event) { events.append(event); });
    }

    // The kinds of the events sent since the last call: "snapshot", "library", "pasteHistory",
    // "saved".
    QStringList takeKinds()
    {
        QStringList kinds;
        // The names are looked up by the position of the payload's type in its variant, so the
        // list must keep the order of the variant's alternatives: index 0 is "snapshot", 3 is
        // "saved". Adding or moving an alternative means changing the list too.
        for (const DriverEvent &event : std::as_const(events))
            kinds.append(QStringList { u"snapshot"_s, u"library"_s, u"pasteHistory"_s, u"saved"_s, u"failure"_s }
                             .at(int(event.payload.index())));
        // Empties the record, so a test that also wants a payload has to call last() before
        // takeKinds().
        events.clear();
        return kinds;
    }

    // Searches from the newest event back and returns a copy of the first payload of the type
    // asked for, leaving the events in place. Without a match it records a failure and returns an
    // empty payload, so the test carries on instead of stopping.
    template<typename Payload>
    Payload last() const
    {
        for (auto event = events.crbegin(); event != events.crend(); ++event)
            if (const auto *payload = std::get_if<Payload>(&event->payload))
                return *payload;
        ADD_FAILURE() << "no such event";
        return {};
    }

    // Keeps the order of the list, so comparing the result checks order as well as membership.
    static QStringList ids(const QList<RecordingItem> &items)
    {
        QStringList ids;
        for (const RecordingItem &item : items)
            ids.append(item.id);
        return ids;
    }
};

TEST_F(PreviewSessionDriverTest, PopulateFillsTheSamplesAndReportsThemOnlyToAListener)
{
    // Runs without a listener: the samples must be there even though nobody is told.
    driver.populate();
    EXPECT_EQ(driver.items().size(), 5);
    EXPECT_EQ(driver.receipts().size(), 5);

    listen();
    await(driver.refresh());
    EXPECT_EQ(takeKinds(), (QStringList { u"library"_s, u"pasteHistory"_s }));

    driver.populate();
    // Both payloads are copied out here because takeKinds() below clears the events they come
    // from.
    const QList<RecordingItem> items = last<DriverEvent::Library>().recordings;
    const QList<PasteReceipt> receipts = last<DriverEvent::PasteHistory>().receipts;
    EXPECT_EQ(takeKinds(), (QStringList { u"library"_s, u"pasteHistory"_s })) << "populate sends no snapshot";

    EXPECT_EQ(ids(items), (QStringList { u"preview-feedback"_s, u"preview-morning"_s, u"preview-website"_s,
                                         u"preview-meeting"_s, u"preview-weekend"_s }));
    // The fake clock moves only when a test sets it, so this is the very time populate used and
    // the dates below can be compared exactly.
    const QDateTime now = clock.currentDateTime();
    // Newest first, in seconds before now: 1'800 is half an hour ago, 86'400 a day and 90'000 a
    // day and an hour.
    const struct {
        QString title;
        qint64 secondsAgo;
        double duration;
        int segments;
    } expected[] = { { u"Product feedback"_s, 1'800, 154, 3 }, { u"Morning notes"_s, 3'600, 72, 1 },
                     { u"Website ideas"_s, 7'200, 48, 1 }, { u"Meeting recap"_s, 86'400, 485, 1 },
                     { u"Weekend plans"_s, 90'000, 32, 1 } };
    for (int row = 0; row < 5; ++row) {
        const RecordingItem &item = items[row];
        EXPECT_EQ(item.title, expected[row].title);
        EXPECT_EQ(item.createdAt, ReferenceDate::fromDateTime(now.addSecs(-expected[row].secondsAgo)));
        EXPECT_EQ(item.duration, expected[row].duration);
        EXPECT_EQ(item.segments.size(), expected[row].segments);
        EXPECT_TRUE(item.isSaved);
        // Passes only if all four optional fields are unset.
        EXPECT_FALSE(item.audioURL || item.rawText || item.transcriptionState || item.originStation);
    }
    EXPECT_EQ(items[0].segments[1].start, 38);
    EXPECT_EQ(items[0].segments[2].text, u"I’ll gather the remaining feedback and share a short summary tomorrow."_s);

    // Accepts only upper-case hexadecimal digits without braces, and the anchors rule out anything
    // around them. QUuid's default text form, lower case and in braces, would fail.
    const QRegularExpression canonical(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    // A missing value here means the receipt's field must be unset, which is different from
    // holding an empty string.
    const struct {
        qint64 secondsAgo;
        std::optional<QString> recordingID;
        std::optional<QString> bundleIdentifier;
        PasteDelivery delivery;
    } receiptRows[] = { { 0, u"preview-website"_s, u"org.gnome.Notes"_s, PasteDelivery::confirmed },
                        { 120, std::nullopt, std::nullopt, PasteDelivery::confirmed },
                        { 720, std::nullopt, u"org.gnome.Evolution"_s, PasteDelivery::confirmed },
                        { 960, u"preview-feedback"_s, std::nullopt, PasteDelivery::attempted },
                        { 86'400, u"preview-morning"_s, u"org.gnome.Notes"_s, PasteDelivery::failed } };
    for (int row = 0; row < 5; ++row) {
        const PasteReceipt &receipt = receipts[row];
        EXPECT_TRUE(canonical.match(receipt.id).hasMatch()) << receipt.id.toStdString();
        EXPECT_EQ(receipt.createdAt, ReferenceDate::fromDateTime(now.addSecs(-receiptRows[row].secondsAgo)));
        EXPECT_EQ(receipt.recordingID, receiptRows[row].recordingID);
        EXPECT_EQ(receipt.bundleIdentifier, receiptRows[row].bundleIdentifier);
        EXPECT_EQ(receipt.delivery, receiptRows[row].delivery);
        EXPECT_FALSE(receipt.submission || receipt.originStation || receipt.originDeviceID);
    }
    // The receipt 720 s old carries both a destination to read, "Mail", and a separate bundle
    // identifier, "org.gnome.Evolution".
    EXPECT_EQ(receipts[2].destination, u"Mail"_s);
    EXPECT_EQ(receipts[2].text, u"Here is the recap from our meeting."_s);
}

TEST_F(PreviewSessionDriverTest, PopulatingAgainReplacesTheSamplesWithFreshIdentifiers)
{
    driver.populate();
    // A copy, so populating again cannot change what the later lists are compared with.
    const QList<RecordingItem> first = driver.items();
    const QList<PasteReceipt> firstReceipts = driver.receipts();
    driver.populate();
    // Stops here if a list is short, since the lines below index its first element.
    ASSERT_EQ(driver.items().size(), 5);
    ASSERT_EQ(driver.receipts().size(), 5);
    // The recordings keep their fixed identifiers, which pages and receipts refer to; only the
    // segments and receipts get new ones.
    EXPECT_EQ(ids(driver.items()), ids(first));
    EXPECT_NE(driver.items()[0].segments[0].id, first[0].segments[0].id);
    EXPECT_NE(driver.receipts()[0].id, firstReceipts[0].id);
}

TEST_F(PreviewSessionDriverTest, ALiveRecordingStoppedIsSavedAtTheFrontAndTheRecorderIsReadyAgain)
{
    driver.populate();
    listen();
    driver.active();
    const SessionSnapshot live = last<DriverEvent::Snapshot>().snapshot;
    EXPECT_EQ(takeKinds(), QStringList { u"snapshot"_s });
    EXPECT_EQ(live.phase, RecordingPhase::recording);
    EXPECT_EQ(live.elapsed, 12.0);
    EXPECT_EQ(live.liveText, u"Keep the first version simple.\nMake the next action clear."_s);
    // Two lines of 30 and 27 characters and the line break between them make 58.
    EXPECT_EQ(live.liveText.size(), 58);
    EXPECT_EQ(live.microphoneName, u"System microphone"_s);
    // The checks below index up to 35, so a shorter list has to end the test here.
    ASSERT_EQ(live.levels.size(), 36);
    // Quiet at both ends, loud in the middle.
    for (int k : { 0, 1, 2, 3, 4, 5, 30, 31, 32, 33, 34, 35 })
        EXPECT_LE(live.levels[k], 0.2) << k;
    // The range covers indexes 6 to 29, exactly those left out of the quiet list above.
    EXPECT_GT(*std::max_element(live.levels.begin() + 6, live.levels.begin() + 30), 0.6);
    // Pins the curve at one point: 1.7 × 7 is 11.9, whose sine is about -0.618; its absolute value
    // times 0.65, plus 0.08, gives about 0.482.
    EXPECT_DOUBLE_EQ(live.levels[7], 0.65 * std::abs(std::sin(1.7 * 7)) + 0.08);

    // Tells two sources of time apart. The saved duration stays at 12 s and does not become 17, so
    // it comes from the snapshot, while the creation date follows the clock and is the moment of
    // stopping.
    clock.set(clock.now() + std::chrono::seconds(5));
    await(driver.stop());
    const RecordingItem saved = last<DriverEvent::Saved>().recording;
    // The recorder is reported ready before the recording is reported saved; the order of the
    // kinds below depends on it.
    EXPECT_EQ(last<DriverEvent::Snapshot>().snapshot, SessionSnapshot {});
    EXPECT_EQ(takeKinds(), (QStringList { u"snapshot"_s, u"saved"_s })) << "no Library event follows a save";
    EXPECT_EQ(saved.title, u"New recording"_s);
    EXPECT_EQ(saved.duration, 12.0);
    EXPECT_EQ(saved.createdAt, ReferenceDate::fromDateTime(clock.currentDateTime()));
    ASSERT_EQ(saved.segments.size(), 1);
    EXPECT_EQ(saved.segments[0].start, 0);
    EXPECT_EQ(saved.segments[0].text, live.liveText);
    EXPECT_TRUE(saved.isSaved);
    // A new recording gets a real UUID, unlike the samples with their readable identifiers.
    EXPECT_FALSE(QUuid::fromString(saved.id).isNull());
    EXPECT_EQ(driver.items().size(), 6);
    EXPECT_EQ(driver.items().first(), saved);
    EXPECT_EQ(driver.snapshot(), SessionSnapshot {});
}

TEST_F(PreviewSessionDriverTest, TheRecorderMovesWhateverPhaseItIsIn)
{
    // The driver is not populated, so the empty list checked further down can only mean that
    // nothing was saved.
    listen();
    await(driver.pause());
    EXPECT_EQ(last<DriverEvent::Snapshot>().snapshot.phase, RecordingPhase::paused) << "pause when ready still reports paused";
    await(driver.resume());
    EXPECT_EQ(last<DriverEvent::Snapshot>().snapshot.phase, RecordingPhase::recording);
    await(driver.discard());
    EXPECT_EQ(last<DriverEvent::Snapshot>().snapshot, SessionSnapshot {});
    // Starting gives the same fixed 12 s as active() does; the preview does not count up from
    // zero.
    await(driver.start(ProductPreferences {}));
    EXPECT_EQ(last<DriverEvent::Snapshot>().snapshot.elapsed, 12.0);
    await(driver.discard());
    // One event for each of pause, resume, discard, start and discard.
    EXPECT_EQ(takeKinds().size(), 5);
    EXPECT_TRUE(driver.items().isEmpty()) << "discarding saves nothing";

    await(driver.stop());
    const RecordingItem empty = last<DriverEvent::Saved>().recording;
    EXPECT_EQ(empty.duration, 0);
    // value(0) gives a default segment if the list is empty, so this line needs no check of the
    // size first.
    EXPECT_EQ(empty.segments.value(0).text, QString()) << "stopping when ready saves an empty recording";
}

TEST_F(PreviewSessionDriverTest, EditsChangeTheSamplesAndReportBothLists)
{
    driver.populate();
    listen();
    // A fresh UUID makes the scope recognisable, so events can equal it only if the driver passed
    // on the one it was given.
    const OperationScope scope { .mutation = OperationScope::Context { QUuid::createUuid(), 7 } };

    await(driver.rename(u"preview-feedback"_s, u"  Renamed "_s, scope));
    EXPECT_EQ(last<DriverEvent::Library>().recordings[0].title, u"  Renamed "_s) << "the title is taken as given";
    // Has to run before takeKinds() empties the list. Both the library and the paste history event
    // must carry the scope of the rename.
    for (const DriverEvent &event : std::as_const(events))
        EXPECT_EQ(event.scope, scope);
    EXPECT_EQ(takeKinds(), (QStringList { u"library"_s, u"pasteHistory"_s }));

    const QList<RecordingItem> before = driver.items();
    // An unknown identifier is no error: the list stays as it was, and both lists are still
    // reported.
    await(driver.rename(u"no-such-recording"_s, u"Anything"_s));
    EXPECT_EQ(last<DriverEvent::Library>().recordings, before);
    EXPECT_EQ(takeKinds(), (QStringList { u"library"_s, u"pasteHistory"_s }));

    await(driver.deleteRecording(u"preview-morning"_s));
    EXPECT_FALSE(ids(last<DriverEvent::Library>().recordings).contains(u"preview-morning"_s));
    EXPECT_EQ(ids(driver.items()), (QStringList { u"preview-feedback"_s, u"preview-website"_s, u"preview-meeting"_s,
                                                  u"preview-weekend"_s }));
    // Deleting a recording does not reach into the paste history, so all five receipts remain.
    EXPECT_EQ(last<DriverEvent::PasteHistory>().receipts.size(), 5);
    EXPECT_EQ(driver.receipts()[4].recordingID, u"preview-morning"_s) << "the receipt still names the deleted recording";

    // The identifier is copied first, because the receipt it belongs to is about to be removed.
    const QString second = driver.receipts()[1].id;
    await(driver.deletePasteReceipt(second));
    EXPECT_EQ(driver.receipts().size(), 4);
    EXPECT_FALSE(std::any_of(driver.receipts().begin(), driver.receipts().end(),
                             [&](const PasteReceipt &receipt) { return receipt.id == second; }));

    // Drops the events of the two deletions above, so that the kinds checked below belong to
    // clearing the history alone.
    events.clear();
    await(driver.clearPasteHistory());
    // Four of the five samples are left after the earlier deletion; clearing the history takes no
    // recording with it.
    EXPECT_EQ(last<DriverEvent::Library>().recordings.size(), 4);
    EXPECT_TRUE(last<DriverEvent::PasteHistory>().receipts.isEmpty());
    EXPECT_EQ(takeKinds(), (QStringList { u"library"_s, u"pasteHistory"_s }));
}

TEST_F(PreviewSessionDriverTest, ThePreviewHasNoAudioRetriesOrRecoveryAndNeverHoldsUpQuitting)
{
    driver.populate();
    // Playback is refused by an error thrown out of the awaited task, even for a sample that is in
    // the list.
    EXPECT_EQ(thrownDescription([&] { await(driver.playbackURL(driver.items()[0])); }),
              u"Audio is not available for this recording."_s);
    EXPECT_FALSE(driver.supportsRemotePlayback());
    EXPECT_FALSE(driver.supportsTranscriptionRetry());
    EXPECT_FALSE(driver.hasUnsavedRecordings());
    EXPECT_FALSE(driver.hasUnresolvedCapture());
    EXPECT_TRUE(driver.isReadyForApplicationTermination());
    // Checked without await, so no event loop turn can finish the work in between: the task must
    // be complete when the call returns.
    auto preparation = driver.prepareForApplicationTermination();
    EXPECT_TRUE(preparation.isReady()) << "the preparation finishes at once";
}
}
