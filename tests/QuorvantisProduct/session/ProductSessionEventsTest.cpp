// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
SessionSnapshot inPhase(RecordingPhase phase)
{
    return SessionSnapshot {.phase = phase};
}

// Counts the session's calls of `onCompactChanged`, with their values.
struct CompactCalls {
    // The callback captures this object's address, so the object must stay where it is for as long
    // as the session may call it.
    explicit CompactCalls(ProductSession &session)
    {
        session.onCompactChanged = [this](bool compact) { values.append(compact); };
    }
    // A list rather than the last value, so that a repeated call with the same value shows up as
    // an extra entry.
    QList<bool> values;
};
}

// Dates 10, 20, 20, 30 come out as 30, 20, 20, 10. The sort has to be stable, since "first" and
// "second" share a date and must keep the order in which they were sent.
TEST(ProductSessionEvents, AppliesTheLibraryNewestFirstKeepingTheOrderOfEqualDates)
{
    SessionFixture fixture;
    int announced = 0;
    QObject::connect(fixture.session.get(), &ProductSession::recordingsChanged, [&] { ++announced; });

    fixture.driver->sendEvent(DriverEvent::library({recordingItem(u"old"_s, 10), recordingItem(u"first"_s, 20),
        recordingItem(u"second"_s, 20), recordingItem(u"new"_s, 30)}));

    EXPECT_EQ(idsOf(fixture.session->recordings()), (QStringList {u"new"_s, u"first"_s, u"second"_s, u"old"_s}));
    // The whole list is published with one signal, not one for each recording.
    EXPECT_EQ(announced, 1);
}

// The same rule as for recordings: b with date 2 leads, then a and c, which share date 1, in the
// order sent.
TEST(ProductSessionEvents, AppliesThePasteHistoryNewestFirst)
{
    SessionFixture fixture;
    const auto receipt = [](const QString &id, double createdAt) {
        PasteReceipt receipt;
        receipt.id = id;
        receipt.createdAt = {createdAt};
        return receipt;
    };
    fixture.driver->sendEvent(DriverEvent::pasteHistory({receipt(u"a"_s, 1), receipt(u"b"_s, 2), receipt(u"c"_s, 1)}));

    QStringList ids;
    for (const PasteReceipt &receipt : fixture.session->pasteReceipts())
        ids.append(receipt.id);
    EXPECT_EQ(ids, (QStringList {u"b"_s, u"a"_s, u"c"_s}));
}

TEST(ProductSessionEvents, ASavedRecordingComesFirstOnceOpensItsTranscriptAndPlaysTheSound)
{
    for (const bool completionSound : {true, false}) {
        SCOPED_TRACE(completionSound);
        // The stored preference has to be in place before the fixture builds its session from this
        // store.
        TemporaryPreferences preferences([&](ProductPreferences &changed) { changed.completionSound = completionSound; });
        SessionFixture fixture(preferences.store());
        fixture.driver->sendEvent(DriverEvent::library({recordingItem(u"a"_s, 30), recordingItem(u"b"_s, 20)}));
        // Has the id of a recording already in the Library but a new title, so the event must
        // replace that entry and not add a second one.
        RecordingItem saved = recordingItem(u"b"_s, 20);
        saved.title = u"Renamed"_s;
        QList<QStringList> published;
        // Connected after the Library event, so the list holds only what the saved event
        // publishes.
        QObject::connect(fixture.session.get(), &ProductSession::recordingsChanged,
            [&](const QList<RecordingItem> &recordings) { published.append(idsOf(recordings)); });

        fixture.driver->sendEvent(DriverEvent::saved(saved));

        // Two signals: first the old b is taken out, leaving a, then the saved one is put in
        // front. It comes first although its date, 20, is older than a's 30, so no sorting by date
        // takes place here.
        EXPECT_EQ(published, (QList<QStringList> {{u"a"_s}, {u"b"_s, u"a"_s}}));
        EXPECT_EQ(fixture.session->recordings().first(), saved);
        EXPECT_EQ(fixture.session->page(), ProductPage::transcriptOf(u"b"_s));
        EXPECT_EQ(fixture.sound->plays, completionSound ? 1 : 0);
    }
}

TEST(ProductSessionEvents, AFailureIsShownAsItStands)
{
    SessionFixture fixture;
    // The spaces in front and the line break at the end would reveal any trimming on the way to
    // errorMessage.
    const QString sentence = u"  The Library could not be saved.\n"_s;
    fixture.driver->sendEvent(DriverEvent::failure(sentence));
    EXPECT_EQ(fixture.session->errorMessage(), sentence);
}

// The phase before decides: recording enters compact mode when it follows starting, but not when
// it follows paused. The four snapshots therefore give a single call with true.
TEST(ProductSessionEvents, EntersCompactModeOnlyWhenAStartingCaptureRecords)
{
    SessionFixture fixture;
    const CompactCalls compact(*fixture.session);
    for (const RecordingPhase phase : {RecordingPhase::starting, RecordingPhase::recording, RecordingPhase::paused,
             RecordingPhase::recording})
        fixture.driver->sendEvent(DriverEvent::snapshot(inPhase(phase)));

    EXPECT_EQ(compact.values, (QList<bool> {true}));
    EXPECT_TRUE(fixture.session->isCompact());
    EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::recording);
}

// Both ways a capture can end here, ready and failed, leave compact mode with one call of false
// after the true from the start.
TEST(ProductSessionEvents, LeavesCompactModeWhenTheRecorderIsReadyOrFailed)
{
    for (const RecordingPhase end : {RecordingPhase::ready, RecordingPhase::failed}) {
        SCOPED_TRACE(toString(end).toStdString());
        SessionFixture fixture;
        const CompactCalls compact(*fixture.session);
        fixture.driver->sendEvent(DriverEvent::snapshot(inPhase(RecordingPhase::starting)));
        fixture.driver->sendEvent(DriverEvent::snapshot(inPhase(RecordingPhase::recording)));
        fixture.driver->sendEvent(DriverEvent::snapshot(inPhase(end)));

        EXPECT_EQ(compact.values, (QList<bool> {true, false}));
        EXPECT_FALSE(fixture.session->isCompact());
    }
}

// Leaving is tied to being compact: the same failed phase that ends compact mode above makes no
// call when the session never entered it.
TEST(ProductSessionEvents, AFailedSnapshotOutsideCompactModeChangesOnlyTheSnapshot)
{
    SessionFixture fixture;
    const CompactCalls compact(*fixture.session);
    int announced = 0;
    QObject::connect(fixture.session.get(), &ProductSession::changed, [&] { ++announced; });
    const SessionSnapshot failed {.phase = RecordingPhase::failed, .statusDetail = u"No microphone."_s};

    fixture.driver->sendEvent(DriverEvent::snapshot(failed));

    EXPECT_EQ(fixture.session->snapshot(), failed);
    // The snapshot is announced once, with no further change signal for a compact mode that stayed
    // as it was.
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(compact.values.isEmpty());
}

// The sequence from starting to recording, which otherwise enters compact mode, has no effect when
// minimizeOnStart is off.
TEST(ProductSessionEvents, DoesNotEnterCompactModeWhenTheUserDidNotAskForIt)
{
    TemporaryPreferences preferences([](ProductPreferences &changed) { changed.minimizeOnStart = false; });
    SessionFixture fixture(preferences.store());
    const CompactCalls compact(*fixture.session);
    fixture.driver->sendEvent(DriverEvent::snapshot(inPhase(RecordingPhase::starting)));
    fixture.driver->sendEvent(DriverEvent::snapshot(inPhase(RecordingPhase::recording)));
    EXPECT_TRUE(compact.values.isEmpty());
}

// Nothing is checked by an assertion: the test passes if events sent after the session's
// destruction do no harm. The callback must therefore not reach into a session that is gone.
TEST(ProductSessionEvents, ACallbackThatOutlivesItsSessionDoesNothing)
{
    auto fixture = std::make_unique<SessionFixture>();
    // A second owner keeps the driver alive when the fixture, and the session with it, is
    // destroyed.
    const std::shared_ptr<FakeSessionDriver> driver = fixture->driver;
    fixture.reset();
    driver->sendEvent(DriverEvent::library({recordingItem(u"late"_s)}));
    driver->sendEvent(DriverEvent::saved(recordingItem(u"late"_s)));
}

TEST(ProductSessionEvents, FiltersScopedEventsByTheirOperation)
{
    SessionFixture fixture;
    // A newly created id cannot match an operation the session has published, so each event
    // carrying it counts as belonging to finished or foreign work.
    const OperationScope::Context stale {QUuid::createUuid(), 0};
    // No refresh, mutation or retry is published: events of any of them are stale, while the
    // recorder's snapshots and saved recordings pass a refresh or mutation scope.
    fixture.driver->sendEvent(DriverEvent::library({recordingItem(u"refresh"_s)}, {.refresh = stale}));
    fixture.driver->sendEvent(DriverEvent::library({recordingItem(u"mutation"_s)}, {.mutation = stale}));
    fixture.driver->sendEvent(DriverEvent::failure(u"mutation"_s, {.mutation = stale}));
    // A retry scope is stricter than the other two: it stops even a snapshot, so the phase stays
    // ready, while the same snapshot passes below with refresh and mutation scopes.
    fixture.driver->sendEvent(DriverEvent::snapshot(inPhase(RecordingPhase::starting), {.retry = stale}));
    EXPECT_TRUE(fixture.session->recordings().isEmpty());
    EXPECT_EQ(fixture.session->errorMessage(), std::nullopt);
    EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::ready);

    // Both stale scopes are set at once, and neither may hold back news from the recorder, which
    // is valid whatever became of a refresh or mutation.
    fixture.driver->sendEvent(DriverEvent::snapshot(inPhase(RecordingPhase::starting), {.refresh = stale, .mutation = stale}));
    fixture.driver->sendEvent(DriverEvent::saved(recordingItem(u"saved"_s), {.refresh = stale, .mutation = stale}));
    EXPECT_EQ(fixture.session->snapshot().phase, RecordingPhase::starting);
    EXPECT_EQ(idsOf(fixture.session->recordings()), QStringList {u"saved"_s});
}
