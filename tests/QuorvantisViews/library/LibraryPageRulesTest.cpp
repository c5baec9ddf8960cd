// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/library/LibraryPageRules.h>

#include <gtest/gtest.h>

namespace LibraryPageRulesTest {
// Checks the Library page's rules as plain functions, with no widget or session: hand-built
// recordings go in, and the filtered list, day placements, content choice or empty-page text that
// comes out is compared with a written expectation. Recordings are dated through a helper fixed to
// Berlin time in March 2026, and the zone is passed to the placement rule explicitly, so the day
// results do not hang on the machine's own zone. Most checks run over tables whose rows each
// isolate one condition.
const QTimeZone berlin("Europe/Berlin");

// Each text becomes a segment of its own, in the order given; without texts the recording has no
// segments at all. Segment ids are drawn anew on every call, so two recordings built from the same
// arguments still differ in them.
RecordingItem recording(const QString &id, const QString &title, const QDateTime &createdAt,
                        const QStringList &segments = {})
{
    RecordingItem item;
    item.id = id;
    item.title = title;
    item.createdAt = ReferenceDate::fromDateTime(createdAt);
    for (const QString &text : segments)
        item.segments.append(TranscriptSegment { QUuid::createUuid(), 0, text });
    return item;
}

// Berlin is an hour ahead of UTC on the days used here, so at(5, 0) is the moment 23:00 UTC on the
// 4th. The London check below relies on this.
QDateTime at(int day, int hour)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0), berlin);
}

// Keeps order and duplicates, so comparing the result also catches a filter that reorders or
// repeats recordings.
QStringList ids(const QList<RecordingItem> &items)
{
    QStringList result;
    for (const RecordingItem &item : items)
        result.append(item.id);
    return result;
}

TEST(LibraryPageRulesTest, FiltersByTitleOrTranscriptAsTyped)
{
    // The word "notes" sits in a different place in three of these: at the end of a title, inside
    // a second segment, and at the start of a title. That is what lets the searches below tell the
    // title, the transcript and a leading space apart.
    const QList<RecordingItem> library {
        recording(QStringLiteral("weekly"), QStringLiteral("Weekly notes"), at(5, 10), { QStringLiteral("Agenda") }),
        recording(QStringLiteral("standup"), QStringLiteral("Standup"), at(5, 9), { QStringLiteral("Intro"), QStringLiteral("Take notes on the release") }),
        recording(QStringLiteral("silent"), QStringLiteral("Silent draft"), at(4, 9)),
        recording(QStringLiteral("notes-first"), QStringLiteral("notes first"), at(3, 9), { QStringLiteral("Plan") }),
        recording(QStringLiteral("summer"), QStringLiteral("Summer plan"), at(2, 9), { QStringLiteral("Été") }),
    };
    const struct {
        QString search;
        QStringList kept;
    } cases[] = {
        { QString(), { QStringLiteral("weekly"), QStringLiteral("standup"), QStringLiteral("silent"), QStringLiteral("notes-first"), QStringLiteral("summer") } },
        { QStringLiteral("NOTES"), { QStringLiteral("weekly"), QStringLiteral("standup"), QStringLiteral("notes-first") } },
        // Not trimmed: the title beginning with "notes" has no space before it.
        { QStringLiteral(" notes"), { QStringLiteral("weekly"), QStringLiteral("standup") } },
        { QStringLiteral("release"), { QStringLiteral("standup") } },
        // A recording without segments matches by its title only.
        { QStringLiteral("draft"), { QStringLiteral("silent") } },
        // Segments are joined with a blank line, which a search may span.
        { QStringLiteral("Intro\n\nTake"), { QStringLiteral("standup") } },
        // Case folding beyond ASCII.
        { QStringLiteral("ÉTÉ"), { QStringLiteral("summer") } },
        { QStringLiteral("nothing like it"), {} },
    };
    for (const auto &entry : cases)
        EXPECT_EQ(ids(filtered(library, entry.search)), entry.kept) << entry.search.toStdString();
}

TEST(LibraryPageRulesTest, HeadsEachDayAndDividesOnlyWithinIt)
{
    const QList<RecordingItem> entries {
        recording(QStringLiteral("a"), QStringLiteral("A"), at(5, 18)), recording(QStringLiteral("b"), QStringLiteral("B"), at(5, 12)),
        recording(QStringLiteral("c"), QStringLiteral("C"), at(5, 0)), recording(QStringLiteral("d"), QStringLiteral("D"), at(4, 23)),
        recording(QStringLiteral("e"), QStringLiteral("E"), at(4, 1)), recording(QStringLiteral("f"), QStringLiteral("F"), at(1, 8)),
    };
    // Heading, divider, then a number that is 8 for the first heading, 26 for later headings and 0
    // without one. A divider needs a following entry of the same day: a and b have one, c ends the
    // 5th and has none, and f is alone on the 1st, so it has a heading but no divider.
    const QList<LibraryDayPlacement> expected {
        { true, true, 8 }, { false, true, 0 }, { false, false, 0 },
        { true, true, 26 }, { false, false, 0 }, { true, false, 26 },
    };
    EXPECT_EQ(libraryDayPlacements(entries, berlin), expected);
    EXPECT_TRUE(libraryDayPlacements({}, berlin).isEmpty());

    // The days are those of the given zone: 00:00 in Berlin is still the day before in London.
    const QList<LibraryDayPlacement> london = libraryDayPlacements(entries, QTimeZone("Europe/London"));
    // Entry c leaves the end of the 5th to head the 4th, which makes b the last of its day and
    // takes its divider away.
    EXPECT_TRUE(london[2].heading);
    EXPECT_FALSE(london[1].divider);
}

TEST(LibraryPageRulesTest, ChoosesTheContentUnderTheHeader)
{
    using Restoration = HostedAccountRestoration;
    using Refresh = LibraryRefreshStatus::State;
    // The rows fix the precedence. Existing entries give the list even while restoring and
    // refreshing; without entries, a typed search gives noMatch even while restoring. Loading
    // needs hosted mode, an empty search and either a restoration or a refresh under way, so a
    // running refresh in local mode still gives emptyLibrary.
    const struct {
        bool hasEntries;
        QString search;
        TranscriptionMode mode;
        Restoration::Case restoration;
        Refresh refresh;
        LibraryContent expected;
    } cases[] = {
        { true, QString(), TranscriptionMode::hosted, Restoration::restoring, Refresh::running, LibraryContent::list },
        { false, QString(), TranscriptionMode::hosted, Restoration::restoring, Refresh::idle, LibraryContent::loading },
        { false, QString(), TranscriptionMode::hosted, Restoration::idle, Refresh::running, LibraryContent::loading },
        { false, QStringLiteral("notes"), TranscriptionMode::hosted, Restoration::restoring, Refresh::idle,
          LibraryContent::noMatch },
        { false, QString(), TranscriptionMode::hosted, Restoration::retryAvailable, Refresh::failed,
          LibraryContent::emptyLibrary },
        { false, QString(), TranscriptionMode::local, Restoration::idle, Refresh::running,
          LibraryContent::emptyLibrary },
        { false, QStringLiteral("x"), TranscriptionMode::local, Restoration::idle, Refresh::idle, LibraryContent::noMatch },
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(libraryContent(entry.hasEntries, entry.search, entry.mode, entry.restoration, entry.refresh),
                  entry.expected)
            << entry.search.toStdString() << " restoration " << int(entry.restoration) << " refresh "
            << int(entry.refresh);
    }

    const LibraryEmptyText loading = libraryEmptyText(LibraryContent::loading);
    EXPECT_EQ(loading.symbol, QStringLiteral("arrow.clockwise"));
    EXPECT_EQ(loading.title, QStringLiteral("Loading your Library"));
    EXPECT_EQ(loading.detail, QStringLiteral("Reconnecting your hosted account and loading saved recordings."));
    EXPECT_EQ(libraryEmptyText(LibraryContent::noMatch).title, QStringLiteral("No recordings found"));
    EXPECT_EQ(libraryEmptyText(LibraryContent::emptyLibrary).detail,
              QStringLiteral("Start a recording to save audio and its transcript on this computer."));
}
}
