// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/library/PasteDeliveryPresentation.h>
#include <QuorvantisViews/transcript/TranscriptPageRules.h>

#include <gtest/gtest.h>

#include <limits>

namespace TranscriptPageRulesTest {
// Checks the functions that turn a recording, its segments, paste receipts and session state into
// the texts and flags of a transcript page. Small builders give a recording, a segment or a
// receipt with known values; the tests change the field under study and compare the result with a
// literal. No page or session is built here. Locale and time zone are passed in rather than read
// from the machine, so the expected dates don't depend on the host.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QTimeZone utc = QTimeZone::utc();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Returns a new item per call, so a change made for one case can't leak into the next. It has no
// segments, no hosted limit and no transcription state set; tests that need those add them.
RecordingItem recording()
{
    RecordingItem item;
    item.id = QStringLiteral("recording-1");
    item.createdAt = ReferenceDate::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(9, 41), utc));
    item.duration = 65;
    item.originStation = QStringLiteral("studio-laptop");
    return item;
}

// Locale data may put a narrow or no-break space before "AM".
QString plainSpaces(QString text)
{
    return text.replace(u'\u202F', u' ').replace(u'\u00A0', u' ');
}

// The identifier is random, so tests using this builder compare texts and times rather than whole
// segments.
TranscriptSegment segment(double start, const QString &text = QStringLiteral("Hello."))
{
    return { .id = QUuid::createUuid(), .start = start, .text = text };
}

// An unset recordingID means a paste linked to no recording, which the footer test keeps apart
// from an empty identifier.
PasteReceipt receipt(const QString &id, std::optional<QString> recordingID, PasteDelivery delivery,
                     const QString &destination = QStringLiteral("Notes"))
{
    PasteReceipt made;
    made.id = id;
    made.recordingID = std::move(recordingID);
    made.destination = destination;
    made.delivery = delivery;
    return made;
}

TEST(TranscriptPageRulesTest, TheMetaLineJoinsDateDurationAndAValidOrigin)
{
    // The 65 seconds of the sample recording are 1 minute and 5 seconds, hence 01:05. Two spaces
    // stand on either side of the dot.
    EXPECT_EQ(plainSpaces(transcriptMetaLine(recording(), english, utc)),
              QStringLiteral("Mar 4, 2026 at 9:41 AM  \u00B7  01:05  \u00B7  studio-laptop"));

    struct Origin {
        std::optional<QString> station;
        QString shown;
    };
    // Unset, empty, too long (254 characters), containing a space or starting with a hyphen: these
    // names are replaced by the fallback. The last case shows that a dot inside a name is
    // accepted.
    for (const Origin &origin : { Origin { std::nullopt, QStringLiteral("Unknown computer") },
                                  Origin { QString(), QStringLiteral("Unknown computer") },
                                  Origin { QString(254, u'a'), QStringLiteral("Unknown computer") },
                                  Origin { QStringLiteral("two words"), QStringLiteral("Unknown computer") },
                                  Origin { QStringLiteral("-leading"), QStringLiteral("Unknown computer") },
                                  Origin { QStringLiteral("desk.example"), QStringLiteral("desk.example") } }) {
        RecordingItem item = recording();
        item.originStation = origin.station;
        // The separator is part of the expected ending, so the origin has to be the whole last
        // part of the line and not just its final characters.
        EXPECT_TRUE(transcriptMetaLine(item, english, utc).endsWith(QStringLiteral("  \u00B7  ") + origin.shown))
            << origin.station.value_or(QStringLiteral("<nil>")).toStdString();
    }

    struct Length {
        double seconds;
        QString shown;
    };
    // Fractions are cut, not rounded: 59.9 gives 00:59, not 01:00. The hour field appears at 3600
    // seconds, and a negative or NaN duration falls back to 00:00.
    for (const Length &length : { Length { 59.9, QStringLiteral("00:59") }, Length { 3600, QStringLiteral("1:00:00") },
                                  Length { -1, QStringLiteral("00:00") }, Length { nan, QStringLiteral("00:00") } }) {
        RecordingItem item = recording();
        item.duration = length.seconds;
        // Part 1 is the duration, between date and origin. value(1) gives an empty string if the
        // line has too few parts, so a broken line fails the comparison instead of stopping the
        // run on a bad index.
        EXPECT_EQ(transcriptMetaLine(item, english, utc).split(kTranscriptMetaSeparator).value(1), length.shown)
            << length.seconds;
    }
}

TEST(TranscriptPageRulesTest, TheDateIsTheRecordingsLocalDayAndTime)
{
    const QDateTime lateEvening(QDate(2026, 3, 4), QTime(23, 30), utc);
    // Berlin is an hour ahead in March: the next day.
    EXPECT_EQ(plainSpaces(transcriptDateText(lateEvening, english, QTimeZone("Europe/Berlin"))),
              QStringLiteral("Mar 5, 2026 at 12:30 AM"));
    // The German text is checked by its parts, because the exact wording of the date depends on
    // the locale data. What must hold is the 24-hour time and that the English joining word stays
    // out.
    const QString german = transcriptDateText(lateEvening, QLocale(QLocale::German, QLocale::Germany), utc);
    EXPECT_TRUE(german.contains(QStringLiteral("2026"))) << german.toStdString();
    EXPECT_TRUE(german.contains(QStringLiteral("23:30"))) << german.toStdString();
    EXPECT_FALSE(german.contains(QStringLiteral(" at "))) << german.toStdString();
    // The C locale's short time has seconds; the shortened time has none.
    const QString c = transcriptDateText(lateEvening, QLocale::c(), utc);
    // With seconds the text would end in 23:30:00, so checking the ending is enough.
    EXPECT_TRUE(c.endsWith(QStringLiteral("23:30"))) << c.toStdString();
}

TEST(TranscriptPageRulesTest, TheLimitNoticeOnlyForAPositiveFiniteLimit)
{
    // An unset, zero, negative, infinite or NaN limit gives no notice at all, rather than a notice
    // with a meaningless time.
    for (const std::optional<double> hidden : { std::optional<double>(), std::optional<double>(0), std::optional<double>(-1),
                                                std::optional<double>(infinity), std::optional<double>(nan) }) {
        RecordingItem item = recording();
        item.hostedTranscriptLimit = hidden;
        // The -99 appears just in the failure message, to tell the unset case from the others.
        EXPECT_EQ(hostedLimitText(item), std::nullopt) << hidden.value_or(-99);
    }
    RecordingItem item = recording();
    // Half a second is above zero, so the notice is shown even though the cut time reads 00:00.
    item.hostedTranscriptLimit = 0.5;
    EXPECT_EQ(hostedLimitText(item),
              QStringLiteral("The transcript covers up to 00:00. The complete captured audio is saved on this computer, "
                             "including any remaining audio. Automatic paste was skipped."));
    // 754 seconds are 12 times 60 plus 34, hence 12:34.
    item.hostedTranscriptLimit = 754;
    EXPECT_TRUE(hostedLimitText(item)->startsWith(QStringLiteral("The transcript covers up to 12:34.")));
}

TEST(TranscriptPageRulesTest, TheEmptyMessageFollowsTheTranscriptionState)
{
    const QString unavailable = QStringLiteral("A transcript is not available for this recording.");
    const QString saved = QStringLiteral("Audio saved. A transcript is not available. You can still play this recording.");
    using State = RecordingTranscriptionState;
    struct Case {
        std::optional<State> state;
        bool hasSegments;
        std::optional<QString> message;
    };
    // Segments decide first: with one present there is no message, even after a failed
    // transcription. Without segments, an unset or complete state says just that there is no
    // transcript, while pending, failed and interrupted also tell the user that the audio is
    // saved.
    for (const Case &c : { Case { std::nullopt, false, unavailable }, Case { State::complete, false, unavailable },
                           Case { State::pending, false, saved }, Case { State::failed, false, saved },
                           Case { State::interrupted, false, saved }, Case { State::failed, true, std::nullopt },
                           Case { std::nullopt, true, std::nullopt } }) {
        RecordingItem item = recording();
        item.transcriptionState = c.state;
        if (c.hasSegments)
            item.segments = { segment(0) };
        EXPECT_EQ(emptyTranscriptText(item), c.message)
            << (c.state ? toString(*c.state).toStdString() : "nil") << " segments " << c.hasSegments;
    }
}

TEST(TranscriptPageRulesTest, TheFooterShowsTheSaveStateAndTheNewestPasteOfThisRecording)
{
    RecordingItem item = recording();
    item.isSaved = true;
    // The builder sets no time, so the place in the list is what ranks the two receipts of this
    // recording: the earlier entry is the newer one. The two Mail receipts come first to show that
    // an unlinked paste and one of another recording are passed over.
    const QList<PasteReceipt> receipts {
        receipt(QStringLiteral("unlinked"), std::nullopt, PasteDelivery::confirmed, QStringLiteral("Mail")),
        receipt(QStringLiteral("other"), QStringLiteral("recording-2"), PasteDelivery::confirmed, QStringLiteral("Mail")),
        receipt(QStringLiteral("newer"), item.id, PasteDelivery::confirmed),
        receipt(QStringLiteral("older"), item.id, PasteDelivery::failed, QStringLiteral("Terminal")),
    };
    const std::optional<PasteReceipt> latest = latestReceipt(receipts, item.id);
    // Stops the test here if nothing matched, since the next lines dereference the optional.
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->id, QStringLiteral("newer"));
    // The detail is taken from the presentation type, so a change to that wording needs no edit
    // here.
    EXPECT_EQ(transcriptFooterText(item, latest),
              (TranscriptFooterText { .symbol = QStringLiteral("checkmark.circle"),
                                      .saved = true,
                                      .saveText = QStringLiteral("Saved"),
                                      .pasteText = QStringLiteral("Pasted into Notes"),
                                      .pasteDetail = PasteDeliveryPresentation(PasteDelivery::confirmed).detail }));

    // An empty identifier is still no match for a receipt without one.
    EXPECT_EQ(latestReceipt(receipts, QString()), std::nullopt);
    EXPECT_EQ(latestReceipt({}, item.id), std::nullopt);
    item.isSaved = false;
    // Without a receipt the paste fields keep their defaults, so comparing the whole struct also
    // shows that no paste text is left in.
    EXPECT_EQ(transcriptFooterText(item, std::nullopt),
              (TranscriptFooterText { .symbol = QStringLiteral("clock"), .saved = false, .saveText = QStringLiteral("Not yet saved") }));
}

TEST(TranscriptPageRulesTest, TimestampsAreTheStartAsShownAndNamedForPlaying)
{
    struct Case {
        double start;
        QString title;
    };
    // 3725.9 seconds are one hour, two minutes and 5.9 seconds; the fraction is dropped, which
    // gives 1:02:05. A NaN start reads as 00:00.
    for (const Case &c : { Case { 5.4, QStringLiteral("00:05") }, Case { 0, QStringLiteral("00:00") },
                           Case { 3725.9, QStringLiteral("1:02:05") }, Case { nan, QStringLiteral("00:00") } }) {
        const SegmentTimestampText text = segmentTimestampText(segment(c.start));
        EXPECT_EQ(text.title, c.title) << c.start;
        EXPECT_EQ(text.accessibleName, QStringLiteral("Play from ") + c.title) << c.start;
    }
}

TEST(TranscriptPageRulesTest, TheRetryBlockShowsWhileItQualifiesOrTheRetryIsItsOwn)
{
    const RecordingItem item = recording();
    struct Case {
        bool canRetry;
        std::optional<QString> retryOf;
        bool shown;
    };
    // Either condition is enough. A running or finished retry of this item keeps the block up
    // after it stops qualifying, a retry of another recording doesn't bring it up, and neither
    // does that other retry hide it from an item that qualifies.
    for (const Case &c : { Case { false, std::nullopt, false }, Case { true, std::nullopt, true },
                           Case { false, item.id, true }, Case { false, QStringLiteral("recording-2"), false },
                           Case { true, QStringLiteral("recording-2"), true } }) {
        TranscriptSessionState state;
        state.canRetryTranscription = c.canRetry;
        state.transcriptionRetry.recordingId = c.retryOf;
        EXPECT_EQ(showsRetryBlock(item, state), c.shown) << c.canRetry << " " << c.retryOf.value_or("nil").toStdString();
    }
}
}
