// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/library/LibraryArrangement.h>

#include <gtest/gtest.h>

#include <functional>

namespace LibraryArrangementTest {
const QTimeZone berlin("Europe/Berlin");

RecordingItem recording(const QString &id, int day, int hour)
{
    RecordingItem item;
    item.id = id;
    item.title = QStringLiteral("Recording ") + id;
    item.createdAt = ReferenceDate::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, 0), berlin));
    item.segments.append(TranscriptSegment { QUuid::createUuid(), 0, QStringLiteral("First words of ") + id });
    return item;
}

// Two recordings on the 5th, two on the 4th, newest first.
QList<RecordingItem> library()
{
    return { recording(QStringLiteral("a"), 5, 18), recording(QStringLiteral("b"), 5, 9),
             recording(QStringLiteral("c"), 4, 23), recording(QStringLiteral("d"), 4, 1) };
}

TEST(LibraryArrangementTest, PlacesEachEntryAndFindsItById)
{
    const QList<RecordingItem> entries = library();
    const LibraryArrangement arrangement(entries, berlin);
    EXPECT_EQ(arrangement.entries(), entries);
    EXPECT_EQ(arrangement.placements(), libraryDayPlacements(entries, berlin));
    for (const char *id : { "a", "b", "c", "d" })
        EXPECT_EQ(arrangement.entries().at(arrangement.indexOf(QString::fromLatin1(id))).id, QString::fromLatin1(id));
    EXPECT_EQ(arrangement.indexOf(QStringLiteral("gone")), -1);
    EXPECT_EQ(LibraryArrangement().indexOf(QStringLiteral("a")), -1);
}

// An arrangement serves a new list of the same recordings made at the same moments in the same
// order, sharing its placements; any other list is arranged afresh.
TEST(LibraryArrangementTest, IsReusedOnlyForTheSameRecordingsAtTheSameMoments)
{
    const struct {
        const char *change;
        std::function<void(QList<RecordingItem> &)> apply;
        bool reused;
    } cases[] = {
        { "nothing", [](QList<RecordingItem> &) {}, true },
        { "a rename", [](QList<RecordingItem> &list) { list[1].title = QStringLiteral("Weekly notes"); }, true },
        { "a new transcript", [](QList<RecordingItem> &list) { list[2].segments.clear(); }, true },
        { "a recording gone", [](QList<RecordingItem> &list) { list.removeAt(1); }, false },
        { "a recording added", [](QList<RecordingItem> &list) { list.prepend(recording(QStringLiteral("e"), 6, 8)); }, false },
        { "two swapped", [](QList<RecordingItem> &list) { list.swapItemsAt(0, 1); }, false },
        { "an id changed", [](QList<RecordingItem> &list) { list[3].id = QStringLiteral("d2"); }, false },
        // Within the same day still: the days are not looked at again, the moments are compared.
        { "a moment moved", [](QList<RecordingItem> &list) { list[0].createdAt.secondsSinceReferenceDate += 60; }, false },
    };
    const LibraryArrangement arrangement(library(), berlin);
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.change);
        QList<RecordingItem> changed = library();
        entry.apply(changed);
        const std::optional<LibraryArrangement> reused = arrangement.reusedFor(changed);
        ASSERT_EQ(reused.has_value(), entry.reused);
        if (!reused)
            continue;
        EXPECT_EQ(reused->entries(), changed);
        EXPECT_TRUE(reused->placements().isSharedWith(arrangement.placements()));
        EXPECT_EQ(reused->indexOf(QStringLiteral("c")), 2);
    }
}

// A search's matches arranged from the whole Library's arrangement are placed, and found by id, as
// if arranged afresh; an entry the whole one does not hold as it is has its day worked out.
TEST(LibraryArrangementTest, AnArrangementNarrowedToSomeOfItsEntriesPlacesThemAsAFreshOne)
{
    const LibraryArrangement whole(library(), berlin);
    const struct {
        const char *matches;
        std::function<QList<RecordingItem>()> entries;
    } cases[] = {
        { "all", [] { return library(); } },
        { "none", [] { return QList<RecordingItem> {}; } },
        { "one of each day", [] { return QList<RecordingItem> { library()[1], library()[2] }; } },
        { "the second day only", [] { return QList<RecordingItem> { library()[2], library()[3] }; } },
        { "one not held", [] { return QList<RecordingItem> { library()[0], recording(QStringLiteral("e"), 4, 12) }; } },
        { "one moved to another day", [] {
              QList<RecordingItem> moved { library()[0], library()[1], library()[2] };
              moved[1].createdAt = recording(QStringLiteral("b"), 4, 23).createdAt;
              return moved;
          } },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.matches);
        const QList<RecordingItem> matches = entry.entries();
        const LibraryArrangement narrowed = whole.narrowedTo(matches, berlin);
        EXPECT_EQ(narrowed.entries(), matches);
        EXPECT_EQ(narrowed.placements(), libraryDayPlacements(matches, berlin));
        for (qsizetype index = 0; index < matches.size(); ++index)
            EXPECT_EQ(narrowed.indexOf(matches[index].id), index);
    }
}
}
