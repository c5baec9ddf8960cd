// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/library/RecordingActionItem.h>

#include <tests/support/EventLoop.h>
#include <tests/support/views/SessionScenario.h>

#include <gtest/gtest.h>

namespace {
// The entries as one line each: "—" for a divider, "(disabled)", "(destructive)" and "[x]" or
// "[ ]" for a toggle after the title.
QStringList describeActionItems(const QList<RecordingActionItem> &items)
{
    QStringList lines;
    for (const RecordingActionItem &item : items) {
        if (item.kind == RecordingActionItem::Kind::divider) {
            // A divider ends here, so its title, toggle and flags never reach the lines: even one
            // carrying a title would read as a bare dash.
            lines.append(QStringLiteral("—"));
            continue;
        }
        QString line = item.title;
        // `checked` is optional: empty means the entry is no toggle and gets no mark, which keeps
        // "not a toggle" apart from "off". Only after this test may it be dereferenced.
        if (item.checked)
            line += *item.checked ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
        // The suffixes go on in a fixed order, toggle mark, disabled, destructive, and the
        // expected strings must follow it. A disabled destructive entry would read "Title
        // (disabled) (destructive)".
        if (!item.enabled)
            line += QStringLiteral(" (disabled)");
        if (item.destructive)
            line += QStringLiteral(" (destructive)");
        lines.append(line);
    }
    return lines;
}

// The base for the cases: saved, with audio in a local file. `state` and `hasText` are
// independent, so a failed recording carries text unless the caller passes false.
RecordingItem actionItemRecording(std::optional<RecordingTranscriptionState> state, bool hasText = true)
{
    RecordingItem recording {
        .id = QStringLiteral("recording-x"),
        .title = QStringLiteral("Standup notes"),
        .createdAt = ReferenceDate::fromDateTime(QDateTime(QDate(2025, 1, 31), QTime(9, 0), Qt::UTC)),
        .segments = {},
        .audioURL = QUrl::fromLocalFile(QStringLiteral("/recordings/recording-x.wav")),
        .isSaved = true,
        .transcriptionState = state,
    };
    // Text is a single segment at 0. Without it `segments` stays empty, and the expected lists
    // then show copy and export as disabled. The segment id is new on each call, so no expectation
    // can name it.
    if (hasText)
        recording.segments = { { .id = QUuid::createUuid(), .start = 0, .text = QStringLiteral("Notes.") } };
    return recording;
}

// One row of the table: `recording` and `includesTranscriptOptions` go to `forRecording`, the
// described result must equal `expected`, and `name` labels a failure.
struct ActionItemsCase {
    const char *name;
    RecordingItem recording;
    bool includesTranscriptOptions;
    QStringList expected;
};

const QString kActionItemEllipsis = QStringLiteral("\u2026");

TEST(RecordingActionItemTest, EntriesFollowTheRecordingAndTheSession)
{
    SessionScenario scenario(QStringLiteral("library"));
    using State = RecordingTranscriptionState;
    // Each variant breaks one condition for transcribing again: not saved, audio that isn't a
    // local file, or no audio. The remote one is also failed and without text, so it shows that
    // the retry entry goes too, not just "Transcribe again".
    RecordingItem unsaved = actionItemRecording(State::complete);
    unsaved.isSaved = false;
    RecordingItem remoteAudio = actionItemRecording(State::failed, false);
    remoteAudio.audioURL = QUrl(QStringLiteral("https://example.com/recording-x.wav"));
    RecordingItem withoutAudio = actionItemRecording(State::complete);
    withoutAudio.audioURL.reset();
    const QStringList transcribeAgain { QStringLiteral("Rename"), QStringLiteral("Transcribe again") + kActionItemEllipsis,
                                        QStringLiteral("Copy transcript"), QStringLiteral("Export transcript") + kActionItemEllipsis,
                                        QStringLiteral("—"), QStringLiteral("Delete recording") + kActionItemEllipsis + QStringLiteral(" (destructive)") };
    // For failed or interrupted recordings without text, the retry takes the place of "Transcribe
    // again" and has no ellipsis. Copy and export stay listed but disabled.
    const QStringList retry { QStringLiteral("Rename"), QStringLiteral("Retry transcription"),
                              QStringLiteral("Copy transcript (disabled)"),
                              QStringLiteral("Export transcript") + kActionItemEllipsis + QStringLiteral(" (disabled)"),
                              QStringLiteral("—"), QStringLiteral("Delete recording") + kActionItemEllipsis + QStringLiteral(" (destructive)") };
    // Where neither applies, the entry is left out rather than disabled. The test below covers the
    // other outcome, in which it stays listed but can't be chosen.
    const QStringList neither { QStringLiteral("Rename"), QStringLiteral("Copy transcript"),
                                QStringLiteral("Export transcript") + kActionItemEllipsis, QStringLiteral("—"),
                                QStringLiteral("Delete recording") + kActionItemEllipsis + QStringLiteral(" (destructive)") };
    // Text without a state counts as completed, while a pending recording gets neither entry
    // although its audio is there. The last row shows that transcript options only put the toggle
    // and a divider in front of an otherwise unchanged list.
    const ActionItemsCase cases[] {
        { "completed", actionItemRecording(State::complete), false, transcribeAgain },
        { "text without a state", actionItemRecording(std::nullopt), false, transcribeAgain },
        { "failed", actionItemRecording(State::failed, false), false, retry },
        { "interrupted", actionItemRecording(State::interrupted, false), false, retry },
        { "unsaved", unsaved, false, neither },
        { "without audio", withoutAudio, false, neither },
        { "audio not in a local file",
          remoteAudio,
          false,
          { QStringLiteral("Rename"), QStringLiteral("Copy transcript (disabled)"),
            QStringLiteral("Export transcript") + kActionItemEllipsis + QStringLiteral(" (disabled)"), QStringLiteral("—"),
            QStringLiteral("Delete recording") + kActionItemEllipsis + QStringLiteral(" (destructive)") } },
        { "pending", actionItemRecording(State::pending), false, neither },
        { "with transcript options",
          actionItemRecording(State::complete),
          true,
          QStringList { QStringLiteral("Show timestamps [ ]"), QStringLiteral("—") } + transcribeAgain },
    };
    for (const ActionItemsCase &entry : cases) {
        EXPECT_EQ(describeActionItems(RecordingActionItem::forRecording(scenario.session(), entry.recording,
                                                                        entry.includesTranscriptOptions)),
                  entry.expected)
            << entry.name;
    }

    // The mark comes from the session, not the recording: the same kind of recording gave "[ ]" in
    // the table. This has to follow the loop, whose last row expects the toggle off.
    scenario.session().setShowsTranscriptTimestamps(true);
    EXPECT_EQ(describeActionItems(RecordingActionItem::forRecording(scenario.session(), actionItemRecording(State::complete), true))
                  .first(),
              QStringLiteral("Show timestamps [x]"));

    // A driver that cannot retry offers neither.
    scenario.driver().retrySupported = false;
    // This failed recording has text, unlike the one in the table, so copy and export are enabled
    // and both states can be compared with the same list.
    EXPECT_EQ(describeActionItems(RecordingActionItem::forRecording(scenario.session(), actionItemRecording(State::failed), false)),
              neither);
    EXPECT_EQ(describeActionItems(RecordingActionItem::forRecording(scenario.session(), actionItemRecording(State::complete), false)),
              neither);
}

TEST(RecordingActionItemTest, RetriesWaitWhileTheRecorderIsBusyARetryRunsOrTheAccountChanges)
{
    // Lists the retry entry of a failed recording, then that of a completed one. An entry that
    // vanished would shorten the list, so comparing it tells a dropped entry from a disabled one.
    const auto retryEntries = [](const ProductSession &session) {
        QStringList entries;
        for (const RecordingTranscriptionState state : { RecordingTranscriptionState::failed, RecordingTranscriptionState::complete }) {
            for (const RecordingActionItem &item : RecordingActionItem::forRecording(session, actionItemRecording(state), false)) {
                if (item.kind == RecordingActionItem::Kind::retryTranscription
                    || item.kind == RecordingActionItem::Kind::transcribeAgain)
                    entries.append(item.objectName() + (item.enabled ? QString() : QStringLiteral(" (disabled)")));
            }
        }
        return entries;
    };
    const QStringList enabled { QStringLiteral("retryTranscription"), QStringLiteral("transcribeAgain") };
    const QStringList disabled { QStringLiteral("retryTranscription (disabled)"), QStringLiteral("transcribeAgain (disabled)") };

    SessionScenario library(QStringLiteral("library"));
    // Checked before the flag is set, so that the disabled result below can only come from the
    // account change.
    EXPECT_EQ(retryEntries(library.session()), enabled);
    library.session().setIsAccountTransitioning(true);
    EXPECT_EQ(retryEntries(library.session()), disabled) << "during an account change";

    for (const char *state : { "recording", "retry-running" }) {
        // A new scenario for each state, because `library` is still in its account change and
        // would disable the entries by itself.
        SessionScenario busy(QString::fromLatin1(state));
        EXPECT_EQ(retryEntries(busy.session()), disabled) << state;
    }
}
}
