// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisLib/DeliveryPrinters.h>

#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/engine/TranscriptDelivery.h>

#include <tests/support/FakeDesktop.h>
#include <tests/support/FieldSelections.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString kPlainTextFormat = QStringLiteral("text/plain");
// The user's copy and a foreign copy differ in their bytes, so a comparison of the whole clipboard
// tells a restored clipboard from one that another client has taken over.
const ClipboardItem kUsersClipboard { { kPlainTextFormat, QByteArrayLiteral("what the user copied") } };
const ClipboardItem kOtherCopy { { kPlainTextFormat, QByteArrayLiteral("copied elsewhere") } };

// The contents expected when a transcript stays on the clipboard: its UTF-8 bytes under the plain
// text format and no other entry.
ClipboardItem plainText(const QString &text)
{
    return { { kPlainTextFormat, text.toUtf8() } };
}

// The engine as the delivery sees it: generation 1 is current and its target is pinned to the
// editor's process, unless a test changes that.
class FakeDeliveryHost final : public TranscriptDeliveryHost {
public:
    QString homePath;
    // Requests built by `dictation` carry pipeline generation 1; a test sets 2 here to make them
    // outdated.
    quint64 generation = 1;
    bool recording = false;
    bool transcribing = false;
    bool autoPaste = true;
    PasteTargetGenerationTables tables;
    // Keys armed per generation. A key still here after a delivery was not taken, which is how the
    // tests tell an untouched key from one used up without being pressed.
    std::map<quint64, RecordingSubmitKey> submitKeys;

    // Messages in the order shown, repeats included, so a test can compare the full sequence and
    // notice an extra or a dropped status.
    QStringList statuses;
    // The phase of the latest status; empty until the first one is shown.
    std::optional<RecordingFlowPhase> phase;
    // At most one reason per source. A new status removes the delivery's reason, so a reason
    // present at the end of a test was set after the last status.
    std::map<BlockedReasonSource, QString> blockedReasons;
    QList<RecentPaste> pastes;
    // Counts announcements, not the state itself; a confirmed paste is expected to leave 2 here.
    int busyChanges = 0;

    const QString &home() const override { return homePath; }
    quint64 recordingGeneration() const override { return generation; }
    bool isRecording() const override { return recording; }
    bool isTranscribing() const override { return transcribing; }
    bool autoPasteEnabled() const override { return autoPaste; }
    const PasteTargetGenerationTables &pasteTargets() const override { return tables; }

    std::optional<RecordingSubmitKey> takeAutomaticSubmitKey(quint64 generation) override
    {
        // `extract` removes the entry while reading it, so a key is handed out once per arming. A
        // generation without a key gives an empty node and thus no value.
        const auto node = submitKeys.extract(generation);
        return node ? std::optional(node.mapped()) : std::nullopt;
    }
    void showDeliveryStatus(const QString &message, const RecordingFlowPhase &newPhase) override
    {
        statuses.append(message);
        phase = newPhase;
        // Showing a status clears these two sources only; reasons from other sources stay. A
        // delivery that wants to block with a reason therefore has to set it after its status.
        blockedReasons.erase(BlockedReasonSource::delivery);
        blockedReasons.erase(BlockedReasonSource::pressConsumed);
    }
    // The generation argument is ignored: the fake stores the reason whichever generation it was
    // meant for. No message clears the source.
    void setBlockedReason(const std::optional<QString> &message, BlockedReasonSource source,
                          std::optional<quint64>) override
    {
        if (message)
            blockedReasons[source] = *message;
        else
            blockedReasons.erase(source);
    }
    // The newest paste goes to the front, so the tests read the record of the latest delivery with
    // `first()`.
    void addRecentPaste(RecentPaste paste) override { prependRecentPaste(pastes, std::move(paste)); }
    void deliveryBusyWillChange() override { ++busyChanges; }
};

// A delivery on a fake desktop: the editor runs in front with an empty focused field that takes
// whatever the clipboard holds when Ctrl+V arrives, trust holds, and the screen is unlocked.
class TranscriptDeliveryTest : public testing::Test, protected FakeDesktop {
protected:
    TranscriptDeliveryTest()
    {
        host.homePath = home.path();
        // The delivery finds its target through this entry. Frozen cases of `CopyOnlyEnding` erase
        // it and expect no target app to be found, although the editor still runs.
        host.tables.pasteTargetProcessIdentityByGeneration[1] = { kEditorPid, kEditor, { 100 } };
        showEditorInFront();
        // Assigned directly instead of written, which leaves the change count at 0; the superseded
        // cases rely on that to show that no write happened.
        clipboard.contents = kUsersClipboard;

        // Reads `trusted` at the time of the call, so a test can revoke trust in the middle of a
        // transaction.
        operations.accessibilityTrustCheck = [this] { return trusted; };
        // Protected operations go through the gate, which gets the plain check and a prompt. The
        // prompt counts itself and can turn trust on but not off: with `trusted` false and
        // `promptSwitchesOn` true the result is true, and an existing trust is kept either way.
        operations.protectedOperationTrust = [this] {
            return promptGate.trustForProtectedOperation([this] { return trusted; }, [this] {
                ++prompts;
                trusted = trusted || promptSwitchesOn;
                return trusted;
            });
        };
        // The copy made when no paste is possible lands on the same fake clipboard as the paste's
        // own write, so one comparison covers both ways.
        operations.pasteFallbackWriter = defaultPasteFallbackWriter(clipboard);
        operations.deliveryDesktop = services();
    }

    // A dictated transcript of generation 1 for the editor; `completions` counts its callback.
    TranscriptDelivery::Request dictation(const QString &text = QStringLiteral("hello"))
    {
        // Bundle identifier, process and generation agree with the host's defaults, so an
        // unmodified request is current and has a running target. Tests change single fields from
        // here. The callback counts on the fixture, so deliveries within one test add up.
        return {
            .text = text,
            .targetAppBundleIdentifier = kEditor,
            .targetAppPid = kEditorPid,
            .restoreClipboard = true,
            .deliveryKind = PasteDeliveryKind::ordinaryDictation,
            .captureID = QStringLiteral("capture-1"),
            .selectionToken = {},
            .pipelineTrace = RecordingPipelineTrace(QStringLiteral("pipeline-1"), 0),
            .pipelineGeneration = 1,
            .deliveryCompleted = [this] { ++completions; },
        };
    }

    // Delivers and lets virtual time run past every wait of the transaction.
    void deliver(TranscriptDelivery::Request request)
    {
        delivery.pasteIntoFrontApp(std::move(request));
        // The call above may return with the transaction still pending; its waits run on the fake
        // scheduler. A test that looks at a moment inside the transaction, or at a wait longer
        // than 3 s, calls `pasteIntoFrontApp` and advances the time itself.
        scheduler.advance(3s);
    }

    // Gives the messages without their prefix, in file order. A log that cannot be opened gives an
    // empty list, so a missing line fails the expectation rather than the read.
    QStringList logLines() const
    {
        // Pending log writes have to reach the file before it is read, or the last lines of a
        // delivery could be missing.
        NativeAppLog::waitForWrites();
        QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        // Cuts after the first `] ` and keeps later ones: `[x] paste [a] b` becomes `paste [a] b`.
        // A line without that separator becomes an empty string.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines.append(line.section(QStringLiteral("] "), 1));
        return lines;
    }

    // Matches a whole message, not a part of one; tests that know only a fragment use `filter` on
    // `logLines()`.
    bool logged(const QString &line) const { return logLines().contains(line); }

    // Declared before the members that work with it, so the directory is created first and removed
    // after they are gone.
    TemporaryHome home;
    FakeDeliveryHost host;
    FakeScheduler scheduler;
    bool trusted = true;
    // The prompt switches the desktop's accessibility on.
    bool promptSwitchesOn = false;
    // Lives as long as the fixture, so two deliveries of one test share its memory of having
    // prompted, while the next test starts with a fresh gate.
    AccessibilityPromptGate promptGate;
    int prompts = 0;
    int completions = 0;
    RecordingEngineOperations operations;
    // Last on purpose of order: members are built as declared and destroyed in reverse, so the
    // host, operations and scheduler exist before the delivery and outlive it. The constructor's
    // body fills `operations` only after this object was built.
    TranscriptDelivery delivery { host, operations, scheduler };
};

// One way in which a request of generation 1 is outdated: `currentGeneration` has moved on, or the
// same generation is `recording` again.
struct SupersededCase {
    const char *name;
    PasteDeliveryKind kind;
    quint64 currentGeneration;
    bool recording;
};

// GoogleTest finds this function by the argument's type and prints the row's name in failure
// messages instead of the bytes of the struct. The other row types below have one for the same
// reason.
void PrintTo(const SupersededCase &row, std::ostream *out)
{
    *out << row.name;
}

class SupersededDelivery : public TranscriptDeliveryTest, public testing::WithParamInterface<SupersededCase> {};

TEST_P(SupersededDelivery, CompletesOnceAndTouchesNothing)
{
    host.generation = GetParam().currentGeneration;
    host.recording = GetParam().recording;
    // An armed key makes a wrongly taken one visible: the map must still hold one entry at the
    // end.
    host.submitKeys[1] = RecordingSubmitKey::enter;
    TranscriptDelivery::Request request = dictation();
    request.deliveryKind = GetParam().kind;
    deliver(request);

    EXPECT_TRUE(logged(QStringLiteral("paste abandoned for superseded recording pipeline_generation=1")));
    // An abandoned delivery still reports its end, exactly once, so whoever waits for the callback
    // is not left hanging.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(host.statuses.isEmpty());
    EXPECT_TRUE(host.pastes.isEmpty());
    EXPECT_EQ(host.submitKeys.size(), 1u);
    // The change count is stricter than comparing the contents: a write followed by a restore
    // would leave the same contents but not a count of 0.
    EXPECT_EQ(clipboard.changeCount(), 0u);
    EXPECT_EQ(keystrokes.pastes, 0);
}

// The first and third rows differ from the request by generation, 2 against 1; the other two keep
// generation 1 and are outdated by the recording alone. Manual pastes and rewrites get no
// exemption.
const SupersededCase kSuperseded[] = {
    { "newerCapture", PasteDeliveryKind::ordinaryDictation, 2, false },
    { "recordingAgain", PasteDeliveryKind::ordinaryDictation, 1, true },
    { "rewriteOfANewerCapture", PasteDeliveryKind::commandRewrite, 2, false },
    { "manualPasteWhileRecording", PasteDeliveryKind::manualPaste, 1, true },
};
// The row's name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores; hence the names without spaces.
INSTANTIATE_TEST_SUITE_P(Lib, SupersededDelivery, testing::ValuesIn(kSuperseded),
                         [](const auto &info) { return std::string(info.param.name); });

// Runs both kinds on one fixture, with the setting off throughout. The dictation ends with a
// status alone: no clipboard write remains, no paste is recorded, yet its callback runs. The
// manual paste then takes the full way to the field.
TEST_F(TranscriptDeliveryTest, AutoPasteOffOnlyAnnouncesADictationButStillPastesAManualPaste)
{
    host.autoPaste = false;
    deliver(dictation());
    EXPECT_EQ(host.statuses, QStringList { QStringLiteral("Transcript ready \u2014 auto-paste is off") });
    EXPECT_EQ(host.phase, RecordingFlowPhase::ready(QStringLiteral("Transcript ready \u2014 auto-paste is off")));
    EXPECT_TRUE(host.pastes.isEmpty());
    EXPECT_EQ(clipboard.contents, kUsersClipboard);
    EXPECT_EQ(completions, 1);

    TranscriptDelivery::Request manual = dictation();
    manual.deliveryKind = PasteDeliveryKind::manualPaste;
    deliver(manual);
    EXPECT_EQ(host.statuses.last(), QStringLiteral("Pasted (5 chars)"));
    EXPECT_EQ(keystrokes.pastes, 1);
    EXPECT_EQ(completions, 2);
}

TEST_F(TranscriptDeliveryTest, UntrustedDeliveriesCopyAndAskForAccessibilityOnlyOnce)
{
    trusted = false;
    TranscriptDelivery::Request request = dictation(QStringLiteral("first"));
    // Without a bundle identifier and process the record has no app to name, which gives the empty
    // identifier and `No target app` expected below.
    request.targetAppBundleIdentifier.reset();
    request.targetAppPid.reset();
    deliver(request);
    const QString prompted = QStringLiteral("Copied \u2014 turn on your desktop's accessibility support so Quorvantis can paste");
    EXPECT_EQ(host.statuses.last(), prompted);
    EXPECT_EQ(host.phase, RecordingFlowPhase::failed(prompted));
    EXPECT_TRUE(logged(QStringLiteral("paste blocked by accessibility permission")));

    // The same request again with a new text: the gate has already prompted, so the status changes
    // from asking to waiting and `prompts` stays at 1.
    request.text = QStringLiteral("second");
    deliver(request);
    EXPECT_EQ(host.statuses.last(),
              QStringLiteral("Copied \u2014 waiting for your desktop's accessibility support to be turned on"));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(completions, 2);
    // The copy is the delivery's result here, so it stays on the clipboard although the request
    // asks for a restore; the second text has replaced the first.
    EXPECT_EQ(clipboard.text(), QStringLiteral("second"));
    EXPECT_EQ(keystrokes.pastes, 0);

    // Undelivered pastes are recorded too, one for each delivery, with the later one in front.
    ASSERT_EQ(host.pastes.size(), 2);
    const RecentPaste &record = host.pastes.first();
    EXPECT_EQ(record.text, QStringLiteral("second"));
    EXPECT_EQ(record.bundleIdentifier, std::nullopt);
    EXPECT_EQ(record.appName, QStringLiteral("No target app"));
    EXPECT_EQ(record.location, QStringLiteral("Clipboard only"));
    EXPECT_EQ(record.status, QStringLiteral("Copied; paste not delivered"));
    EXPECT_FALSE(record.verified);
    EXPECT_EQ(record.captureID, QStringLiteral("capture-1"));
    EXPECT_EQ(record.deliveryStatus, RecentPasteDeliveryStatus::notDelivered);
}

// A delivery that finds no target, and what is left of it: the status, the record and whether the
// transcript reached the clipboard.
struct CopyOnlyCase {
    const char *name;
    PasteDeliveryKind kind;
    // The generation froze a selection: with the editor as its target, or without any.
    std::optional<bool> frozenWithTarget;
    bool editorRuns;
    bool clipboardRefuses;
    QString status;
    // The name the record falls back to: the frozen target's own name, else the bundle identifier
    // of the request, else a text saying there is none.
    QString appName;
    QString recordStatus;
    bool copied;
};

void PrintTo(const CopyOnlyCase &row, std::ostream *out)
{
    *out << row.name;
}

class CopyOnlyEnding : public TranscriptDeliveryTest, public testing::WithParamInterface<CopyOnlyCase> {};

TEST_P(CopyOnlyEnding, RecordsTheUndeliveredPasteAndSaysWhy)
{
    const CopyOnlyCase &row = GetParam();
    // Three states: absent keeps the pinned identity from the fixture, false freezes a selection
    // without a target, true freezes one that names the editor.
    if (row.frozenWithTarget) {
        std::optional<RecordingPasteTarget> target;
        if (*row.frozenWithTarget)
            target = RecordingPasteTarget { kEditorPid, kEditor, { 100 }, QStringLiteral("Frozen Editor") };
        host.tables.frozenPasteTargetsByGeneration[1] = RecordingPasteTargetSelection::frozen(target);
        // Removing the identity is what leaves a frozen case without a target, because the editor
        // itself keeps running in those rows.
        host.tables.pasteTargetProcessIdentityByGeneration.erase(1);
    }
    // Here the identity stays pinned but the process behind it is gone, the other way to lose the
    // target.
    if (!row.editorRuns)
        workspace.terminate(kEditorPid);
    clipboard.refuseWrites = row.clipboardRefuses;
    TranscriptDelivery::Request request = dictation();
    request.deliveryKind = row.kind;
    deliver(request);

    EXPECT_TRUE(logged(QStringLiteral("paste target app not found")));
    EXPECT_EQ(host.statuses, QStringList { row.status });
    // Either the transcript alone or the user's copy unchanged. `copied` is false for two reasons:
    // the clipboard refused the write, or a rewrite is not put on it at all.
    EXPECT_EQ(clipboard.contents, row.copied ? plainText(QStringLiteral("hello")) : kUsersClipboard);
    EXPECT_EQ(keystrokes.pastes, 0);
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(host.pastes.size(), 1);
    EXPECT_EQ(host.pastes.first().appName, row.appName);
    EXPECT_EQ(host.pastes.first().status, row.recordStatus);
    // `Clipboard only` would be untrue when the copy failed or was not made, so the location is
    // then empty.
    EXPECT_EQ(host.pastes.first().location, row.copied ? QStringLiteral("Clipboard only") : QString());
}

// The first two rows lose the target by the missing identity, the other three by the editor having
// quit. The last two end with the same record but different statuses, since one could not copy and
// the other did not mean to.
const CopyOnlyCase kCopyOnly[] = {
    { "frozenWithoutIdentityNamesNoApp", PasteDeliveryKind::ordinaryDictation, false, true, false,
      QStringLiteral("Copied \u2014 no target app found"), QStringLiteral("No target app"),
      QStringLiteral("Copied; paste not delivered"), true },
    { "frozenTargetWithoutIdentityIsNamed", PasteDeliveryKind::ordinaryDictation, true, true, false,
      QStringLiteral("Copied \u2014 no target app found"), QStringLiteral("Frozen Editor"),
      QStringLiteral("Copied; paste not delivered"), true },
    { "targetGoneNamesTheGivenBundle", PasteDeliveryKind::ordinaryDictation, std::nullopt, false, false,
      QStringLiteral("Copied \u2014 no target app found"), kEditor, QStringLiteral("Copied; paste not delivered"), true },
    { "copyRefused", PasteDeliveryKind::ordinaryDictation, std::nullopt, false, true,
      QStringLiteral("Transcription ready, but the clipboard could not be updated"), kEditor,
      QStringLiteral("Paste not delivered"), false },
    { "rewriteNeverCopies", PasteDeliveryKind::commandRewrite, std::nullopt, false, false,
      QStringLiteral("Paste cancelled because the target app is unavailable"), kEditor,
      QStringLiteral("Paste not delivered"), false },
};
INSTANTIATE_TEST_SUITE_P(Lib, CopyOnlyEnding, testing::ValuesIn(kCopyOnly),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TranscriptDeliveryTest, ConfirmedPasteCountsUserPerceivedCharactersAndGivesTheClipboardBack)
{
    // "héllo" with the accent as a combining mark: six code units, five characters.
    const QString text = QStringLiteral("he\u0301llo");
    deliver(dictation(text));

    // The whole sequence is compared: one status at the start and one at the end, with nothing
    // shown in between.
    EXPECT_EQ(host.statuses, (QStringList { QStringLiteral("Pasting..."), QStringLiteral("Pasted (5 chars)") }));
    EXPECT_EQ(host.phase, RecordingFlowPhase::ready(QStringLiteral("Pasted (5 chars)")));
    EXPECT_EQ(accessibility.fields[kField].text, text);
    // The field has the transcript and the clipboard the user's copy again, both within the 3 s
    // that `deliver` lets pass.
    EXPECT_EQ(clipboard.contents, kUsersClipboard);
    EXPECT_TRUE(host.blockedReasons.empty());
    EXPECT_EQ(host.busyChanges, 2);
    EXPECT_TRUE(delivery.isIdle());
    EXPECT_EQ(delivery.lastPasteSecureInputProbe(), SecureInputState::inactive());

    ASSERT_EQ(host.pastes.size(), 1);
    const RecentPaste &record = host.pastes.first();
    EXPECT_EQ(record.text, text);
    EXPECT_EQ(record.bundleIdentifier, kEditor);
    EXPECT_EQ(record.appName, QStringLiteral("Editor"));
    EXPECT_EQ(record.location, QStringLiteral("Focused field"));
    EXPECT_EQ(record.status, QStringLiteral("Pasted"));
    EXPECT_TRUE(record.verified);
    EXPECT_EQ(record.deliveryStatus, RecentPasteDeliveryStatus::confirmed);
    EXPECT_EQ(record.submission, std::nullopt);
    EXPECT_EQ(completions, 1);
}

// Types of the user's clipboard that did not arrive in time for the snapshot cannot come back: the
// status names them, whether the paste ended before the restore or after it.
TEST_F(TranscriptDeliveryTest, TheStatusNamesTheUsersClipboardTypesThatCouldNotBeKept)
{
    // The ending expected after either status: the missed types in their order, separated by a
    // comma, so `image/png` comes before `image/tiff`.
    const QString lost = QStringLiteral(" \u2014 your clipboard came back without image/png, image/tiff, which did "
                                        "not arrive in time");
    clipboard.missed = { QStringLiteral("image/png"), QStringLiteral("image/tiff") };
    deliver(dictation());
    EXPECT_EQ(clipboard.contents, kUsersClipboard);
    EXPECT_EQ(host.statuses.last(), QStringLiteral("Pasted (5 chars)") + lost);

    // Stands for the user copying anew between the two deliveries. The refused write then makes
    // the second one fail, and its status must still carry the same ending as the successful one.
    clipboard.writeAsAnotherClient(kUsersClipboard);
    clipboard.refuseWrites = true;
    deliver(dictation());
    EXPECT_EQ(clipboard.contents, kUsersClipboard);
    EXPECT_EQ(host.statuses.last(), QStringLiteral("Paste failed because the clipboard could not be updated") + lost);
}

TEST_F(TranscriptDeliveryTest, LogsTheOutcomeThenTheReportThenTheTraceStage)
{
    deliver(dictation());
    const QStringList lines = logLines();
    // Anchored at both ends, so an additional field in the line fails the match. The transaction
    // is a new UUID for each run and can be checked by its form only: groups of 8, 4, 4, 4 and 12
    // uppercase hexadecimal digits.
    static const QRegularExpression outcome(QStringLiteral(
        "^paste outcome=pasted target=org\\.example\\.Editor alreadyFrontmost=true transaction=[0-9A-F]{8}-[0-9A-F]{4}-"
        "[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const qsizetype outcomeAt = lines.indexOf(outcome);
    // `indexOf` gives -1 when no line matches. Both assertions stop the test before an index
    // outside the list is used: an outcome at index 4 needs at least 7 lines.
    ASSERT_GE(outcomeAt, 0) << lines.join(u'\n').toStdString();
    ASSERT_GT(lines.size(), outcomeAt + 2);
    EXPECT_TRUE(lines[outcomeAt + 1].startsWith(QStringLiteral("paste_delivery target=org.example.Editor chars=5 ")))
        << lines[outcomeAt + 1].toStdString();
    EXPECT_TRUE(lines[outcomeAt + 2].startsWith(QStringLiteral("pipeline_timing pipeline_id=pipeline-1 stage=paste_delivery_confirmed ")))
        << lines[outcomeAt + 2].toStdString();
    EXPECT_TRUE(lines[outcomeAt + 2].endsWith(QStringLiteral(" chars=5")));
    // The request's two lines open the log: the trace stage first, then the request itself with
    // the target and the trust it found.
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("pipeline_timing pipeline_id=pipeline-1 stage=paste_requested ")));
    EXPECT_EQ(lines[1], QStringLiteral("paste requested chars=5 target=org.example.Editor pid=4242 accessibility=true"));
}

TEST_F(TranscriptDeliveryTest, ChecksReadTheFieldPastedIntoAndSayWhenItDidNotAnswerInTime)
{
    // With the scheduler's clock the fake lets an unanswered read take time, which gives the 150
    // ms in the expected line. Without it reads take 0 ms, as in the test of a paste that did not
    // arrive.
    accessibility.clock = &scheduler.fakeClock();
    // The capture copies the default action before the assignment replaces it, so the text still
    // arrives in the field and the disturbance comes right after it.
    keystrokes.duringPaste = [this, paste = keystrokes.duringPaste] {
        paste();
        // Busy with the paste, the editor answers the first check late; the user has moved on
        // to another of its fields meanwhile.
        accessibility.fields[kField].unansweredReads = 1;
        // The focus now points at another field. A check that followed the focus would not find
        // the transcript there; confirming the paste takes reading the original field again.
        accessibility.focusedPath[kEditorPid] = QStringLiteral("/editor/search");
    };
    deliver(dictation());

    EXPECT_EQ(host.statuses.last(), QStringLiteral("Pasted (5 chars)"));
    // The first of four checks uses up its whole budget, 150 of 150 ms. This is logged but does
    // not end the delivery: a later check reads the field and confirms.
    EXPECT_TRUE(logged(QStringLiteral(
        "paste read_back unreadable check=1 of=4 reason=focused_read_timed_out read_ms=150 budget_ms=150")))
        << logLines().join(u'\n').toStdString();
    EXPECT_TRUE(logLines().filter(QStringLiteral("paste unconfirmed")).isEmpty());
}

// How late the editor tells what its field held before the paste, whether the keystroke then
// brings the text, and the status that follows.
struct SlowBaselineCase {
    const char *name;
    // Reads the editor leaves unanswered from the start, all of them before the paste.
    int unansweredReads;
    bool arrives;
    const char *status;
};

void PrintTo(const SlowBaselineCase &row, std::ostream *out)
{
    *out << row.name;
}

class SlowBaseline : public TranscriptDeliveryTest, public testing::WithParamInterface<SlowBaselineCase> {};

// A busy editor may not say in time what its field held before the paste. It is asked again before
// the keystroke; a paste that never reached it, over the same text already in its field, is never
// confirmed, and without any baseline nothing is.
TEST_P(SlowBaseline, IsReadAgainBeforeTheKeystrokeAndConfirmsOnlyWhatArrived)
{
    accessibility.clock = &scheduler.fakeClock();
    // The field already holds exactly the dictated text. Finding `hello` after the keystroke
    // therefore proves nothing unless it is compared with what was there before.
    accessibility.fields[kField].text = QStringLiteral("hello");
    accessibility.fields[kField].unansweredReads = GetParam().unansweredReads;
    // The keystroke is still sent and counted, but nothing happens in the field.
    if (!GetParam().arrives)
        keystrokes.duringPaste = nullptr;
    deliver(dictation());

    EXPECT_EQ(host.statuses.last(), QString::fromUtf8(GetParam().status)) << logLines().join(u'\n').toStdString();
    EXPECT_EQ(keystrokes.pastes, 1);
}

// The baseline is read up to four times: with 3 unanswered reads the fourth still gives one, with
// 4 there is none. Without it even a paste that arrived stays unconfirmed, and with it the text
// already in the field does not pass for a new one.
const SlowBaselineCase kSlowBaselines[] = {
    {"answeredWhenAskedAgain", 1, true, "Pasted (5 chars)"},
    {"answeredAtTheLastRead", 3, true, "Pasted (5 chars)"},
    {"answeredButThePasteNeverArrived", 3, false, "Paste did not reach the target app"},
    {"neverAnswered", 4, true, "Paste sent, delivery unconfirmed"},
};
INSTANTIATE_TEST_SUITE_P(Lib, SlowBaseline, testing::ValuesIn(kSlowBaselines),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TranscriptDeliveryTest, APasteThatNeverArrivedSaysWhichCheckEndedItAndWhatItRead)
{
    // As long as the dictated `hello` but different from it, so the counts in the log tell length
    // from match: 5 characters and 0 matches, both before the paste and at the last check.
    accessibility.fields[kField].text = QStringLiteral("draft");
    keystrokes.duringPaste = nullptr;
    deliver(dictation());

    EXPECT_EQ(host.statuses.last(), QStringLiteral("Paste did not reach the target app"));
    // The line names the check that gave up, the fourth of four, and sets the baseline beside the
    // last read, so an unchanged field can be recognised from the log alone.
    EXPECT_TRUE(logged(QStringLiteral(
        "paste unconfirmed check=4 of=4 delivery=not_observed_focused_value_unchanged baseline_chars=5 "
        "baseline_matches=0 baseline_selected_chars=none read_chars=5 read_matches=0 read_selected_chars=none "
        "read_ms=0")))
        << logLines().join(u'\n').toStdString();
}

TEST_F(TranscriptDeliveryTest, SecureInputKeepsTheTranscriptOnTheClipboardAndBlocksWithTheSameText)
{
    accessibility.fields[kField].password = true;
    deliver(dictation());

    // The request asks for a restore, but restoring would take away the transcript the user now
    // has to paste by hand; the message explains why the old copy did not come back.
    const QString message = QStringLiteral("This field blocks typing (secure input) \u2014 transcript kept on the "
                                           "clipboard instead of restoring it, press Ctrl+V");
    EXPECT_EQ(host.statuses.last(), message);
    EXPECT_EQ(host.phase, RecordingFlowPhase::failed(message));
    // The reason survives only if it is set after the status, because showing a status clears the
    // delivery's reason in this host.
    EXPECT_EQ(host.blockedReasons[BlockedReasonSource::delivery], message);
    EXPECT_EQ(clipboard.text(), QStringLiteral("hello"));
    EXPECT_EQ(keystrokes.pastes, 0);
    ASSERT_EQ(host.pastes.size(), 1);
    // The two fields say different things: the delivery counts as not made, while the text for the
    // user reads `Unconfirmed`.
    EXPECT_EQ(host.pastes.first().deliveryStatus, RecentPasteDeliveryStatus::notDelivered);
    EXPECT_EQ(host.pastes.first().status, QStringLiteral("Unconfirmed"));
    EXPECT_EQ(host.pastes.first().location, QStringLiteral("Focused field"));
    EXPECT_FALSE(host.pastes.first().verified);
}

// What the editor tells when asked whether its focused field takes a password, and whether the
// paste is typed for it.
struct PasswordCheckCase {
    const char *name;
    bool onTheBus;
    bool focusedField;
    bool password;
    // Checks the editor leaves unanswered first, each taking this long.
    int unansweredChecks;
    std::chrono::milliseconds checkTime;
    bool typed;
    QString status;
};

void PrintTo(const PasswordCheckCase &row, std::ostream *out)
{
    *out << row.name;
}

class PasswordCheck : public TranscriptDeliveryTest, public testing::WithParamInterface<PasswordCheckCase> {};

// Two refusals with different reasons: the field said that it takes a password, or no answer came
// in time. Both keep the transcript on the clipboard.
const QString kSecureInputRefusal = QStringLiteral(
    "This field blocks typing (secure input) \u2014 transcript kept on the clipboard instead of restoring it, press Ctrl+V");
const QString kUntoldRefusal = QStringLiteral(
    "Paste not typed because the app did not say in time whether this field takes a password \u2014 transcript kept "
    "on the clipboard instead of restoring it, press Ctrl+V");

// A busy editor is asked again within the check's two seconds; one that never tells is not typed
// into, while one that is not on the accessibility bus at all, or shows no focused field, is.
TEST_P(PasswordCheck, TypesOnlyWhenTheFieldSaidItTakesNoPasswordOrCannotTell)
{
    const PasswordCheckCase &row = GetParam();
    // The unanswered checks have to use up virtual time, or the check's limit would not be
    // reached.
    accessibility.clock = &scheduler.fakeClock();
    if (!row.onTheBus)
        accessibility.offTheBus.insert(kEditorPid);
    if (!row.focusedField)
        accessibility.focusedPath.clear();
    FakeAccessibility::Field &field = accessibility.fields[kField];
    field.password = row.password;
    field.unansweredPasswordChecks = row.unansweredChecks;
    field.unansweredCheckTime = row.checkTime;
    deliver(dictation());
    // Time beyond the 3 s of `deliver`, for rows in which the password check alone can take up to
    // 2 s before the rest of the transaction follows; the delivery must be idle after that.
    scheduler.advance(5s);

    EXPECT_EQ(keystrokes.pastes, row.typed ? 1 : 0);
    EXPECT_EQ(host.statuses.last(), row.status) << logLines().join(u'\n').toStdString();
    EXPECT_TRUE(delivery.isIdle());
    // A refusal leaves the transcript on the clipboard, blocks with the very text of the status
    // and is recorded as not delivered.
    if (!row.typed) {
        EXPECT_EQ(clipboard.text(), QStringLiteral("hello"));
        EXPECT_EQ(host.blockedReasons[BlockedReasonSource::delivery], row.status);
        ASSERT_EQ(host.pastes.size(), 1);
        EXPECT_EQ(host.pastes.first().deliveryStatus, RecentPasteDeliveryStatus::notDelivered);
    }
}

// Late answers count while they fit into 2000 ms: 3 checks of 400 ms take 1200 ms and the fourth
// is answered. One check of 2000 ms uses up the limit, and so do checks of 300 ms, of which six
// take 1800 ms and a seventh would go past it. The last row is refused although its field takes no
// password: what counts is that it did not say so.
const PasswordCheckCase kPasswordChecks[] = {
    {"ordinaryField", true, true, false, 0, 0ms, true, QStringLiteral("Pasted (5 chars)")},
    {"passwordField", true, true, true, 0, 0ms, false, kSecureInputRefusal},
    {"offTheBus", false, true, false, 0, 0ms, true, QStringLiteral("Paste sent, delivery unconfirmed")},
    {"noFocusedField", true, false, false, 0, 0ms, true, QStringLiteral("Paste sent, delivery unconfirmed")},
    {"ordinaryFieldToldLate", true, true, false, 3, 400ms, true, QStringLiteral("Pasted (5 chars)")},
    {"passwordFieldToldLate", true, true, true, 3, 400ms, false, kSecureInputRefusal},
    {"neverToldWithinTheCheck", true, true, true, 1, 2000ms, false, kUntoldRefusal},
    {"stillSearchingWhenTheCheckEnds", true, true, false, 20, 300ms, false, kUntoldRefusal},
};
INSTANTIATE_TEST_SUITE_P(Lib, PasswordCheck, testing::ValuesIn(kPasswordChecks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TranscriptDeliveryTest, AnUntoldPasswordCheckIsLoggedAndWithoutRestoreSaysTheTranscriptWasCopied)
{
    accessibility.clock = &scheduler.fakeClock();
    accessibility.fields[kField].unansweredPasswordChecks = 1;
    TranscriptDelivery::Request request = dictation();
    // Without a restore there is no old copy to account for, so the message says that the
    // transcript was copied instead of explaining why it was kept.
    request.restoreClipboard = false;
    deliver(request);

    EXPECT_EQ(host.statuses.last(),
              QStringLiteral("Paste not typed because the app did not say in time whether this field takes a password "
                             "\u2014 transcript copied, press Ctrl+V"));
    // The probe keeps which app did not answer, apart from the result of an ordinary or a password
    // field.
    EXPECT_EQ(delivery.lastPasteSecureInputProbe(),
              SecureInputState::unanswered({ kEditorPid, kEditor }));
    EXPECT_EQ(logLines().filter(QStringLiteral("secure_input=unanswered(pid=4242,app=org.example.Editor)")).size(), 1)
        << logLines().join(u'\n').toStdString();
    EXPECT_EQ(keystrokes.pastes, 0);
}

// After a paste that was not confirmed, the user's clipboard comes back once the target has
// fetched the transcript, or when it has not within the settlement's bound; never before.
TEST_F(TranscriptDeliveryTest, TheClipboardComesBackOnlyAfterTheTargetFetchedTheTranscript)
{
    // What the target would have received at the moment of its fetch; stays empty if the fetch did
    // not happen.
    std::optional<QString> fetched;
    // Kept in the test's body so that the timer's handle outlives the keystroke callback that sets
    // it.
    ScheduledTimer fetching;
    // Replaces the default action: the field gets no text, so the checks find nothing, and the
    // target asks for the clipboard only 2 s after the keystroke.
    keystrokes.duringPaste = [this, &fetched, &fetching] {
        fetching = scheduler.schedule(2s, [this, &fetched] {
            fetched = clipboard.text();
            clipboard.fetchBy(kEditorPid);
        });
    };
    delivery.pasteIntoFrontApp(dictation());
    // Still before the fetch. The checks have given up and the status is final, but the transcript
    // must stay on the clipboard: restoring now would hand the user's old copy to the late target.
    scheduler.advance(1900ms);
    EXPECT_EQ(host.statuses.last(), QStringLiteral("Paste did not reach the target app"));
    EXPECT_EQ(clipboard.text(), QStringLiteral("hello"));
    EXPECT_FALSE(delivery.isIdle());

    // At 2300 ms the fetch has happened, it got the transcript, and the restore follows without
    // waiting for the bound.
    scheduler.advance(400ms);
    EXPECT_EQ(fetched, QStringLiteral("hello"));
    EXPECT_EQ(clipboard.contents, kUsersClipboard);
    EXPECT_TRUE(delivery.isIdle());
}

TEST_F(TranscriptDeliveryTest, WithoutAFetchTheClipboardComesBackAtTheBound)
{
    // Another process fetching the transcript is not the target.
    keystrokes.duringPaste = [this] { clipboard.fetchBy(kEditorPid + 1); };
    delivery.pasteIntoFrontApp(dictation());
    scheduler.advance(1s);
    ASSERT_EQ(host.statuses.last(), QStringLiteral("Paste did not reach the target app"));
    // The time is now 3.5 s and the transcript is still there; a second later, at 4.5 s, the
    // user's copy must be back. The bound lies between the two.
    scheduler.advance(2500ms);
    EXPECT_EQ(clipboard.text(), QStringLiteral("hello"));
    EXPECT_FALSE(delivery.isIdle());

    scheduler.advance(1s);
    EXPECT_EQ(clipboard.contents, kUsersClipboard);
    EXPECT_TRUE(delivery.isIdle());
}

TEST_F(TranscriptDeliveryTest, SecondDeliveryWhileTheFirstRunsIsRefusedNotQueued)
{
    // No time passes after this call, so the first transaction is still pending when the second
    // one asks.
    delivery.pasteIntoFrontApp(dictation(QStringLiteral("first")));
    ASSERT_FALSE(delivery.isIdle());
    int secondCompletions = 0;
    TranscriptDelivery::Request second = dictation(QStringLiteral("second"));
    // A counter of its own, because the callback from `dictation` would count both deliveries
    // together.
    second.deliveryCompleted = [&secondCompletions] { ++secondCompletions; };
    delivery.pasteIntoFrontApp(second);

    // The second delivery announces itself before it is turned away, hence `Pasting...` twice. Its
    // callback runs at once and it leaves no record.
    EXPECT_EQ(host.statuses, (QStringList { QStringLiteral("Pasting..."), QStringLiteral("Pasting..."),
                                            QStringLiteral("Finish the previous paste before trying again") }));
    EXPECT_TRUE(logged(QStringLiteral("paste transaction rejected because another delivery is pending")));
    EXPECT_EQ(secondCompletions, 1);
    EXPECT_TRUE(host.pastes.isEmpty());

    // The refusal must not disturb the first delivery, which runs to its end with its own text,
    // callback and record.
    scheduler.advance(3s);
    EXPECT_EQ(host.statuses.last(), QStringLiteral("Pasted (5 chars)"));
    EXPECT_EQ(accessibility.fields[kField].text, QStringLiteral("first"));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(host.pastes.size(), 1);
}

TEST_F(TranscriptDeliveryTest, UnconfirmedPasteWithoutRestoreKeepsTheTextOnTheClipboard)
{
    // Without a focused field there is nothing to read back, so the keystroke is sent but cannot
    // be confirmed.
    accessibility.focusedPath.clear();
    TranscriptDelivery::Request request = dictation();
    request.restoreClipboard = false;
    deliver(request);

    const QString message = QStringLiteral("Paste sent, delivery unconfirmed \u2014 text kept on the clipboard");
    EXPECT_EQ(host.statuses.last(), message);
    // An unconfirmed paste counts as ready, not failed: the text may well have arrived, and it is
    // still on the clipboard if it did not.
    EXPECT_EQ(host.phase, RecordingFlowPhase::ready(message));
    EXPECT_EQ(clipboard.text(), QStringLiteral("hello"));
    ASSERT_EQ(host.pastes.size(), 1);
    EXPECT_EQ(host.pastes.first().deliveryStatus, RecentPasteDeliveryStatus::unconfirmed);
}

// The first paste after the prompt switched accessibility on, into an application that was already
// running and joins the accessibility bus a moment later, if at all.
struct SwitchedOnCase {
    const char *name;
    std::optional<std::chrono::milliseconds> joinsAfter;   // absent: never
    // False for an app that joins the bus but whose field gives no text, so its paste cannot be
    // confirmed for a reason unrelated to the switch.
    bool fieldShowsText;
    QString status;
};

void PrintTo(const SwitchedOnCase &row, std::ostream *out)
{
    *out << row.name;
}

class PasteRightAfterTheSwitch : public TranscriptDeliveryTest, public testing::WithParamInterface<SwitchedOnCase> {};

TEST_P(PasteRightAfterTheSwitch, WaitsForTheTargetToJoinTheBusAndSaysRestartOnlyWhenItDidNot)
{
    trusted = false;
    // Trust is off at the start and the prompt turns it on, so this delivery goes on to paste
    // instead of ending with a copy.
    promptSwitchesOn = true;
    accessibility.offTheBus.insert(kEditorPid);
    if (!GetParam().fieldShowsText)
        accessibility.fields[kField].text.reset();
    ScheduledTimer joining;
    if (const auto after = GetParam().joinsAfter)
        joining = scheduler.schedule(*after, [this] { accessibility.offTheBus.clear(); });

    delivery.pasteIntoFrontApp(dictation());
    // Nothing is pasted while the target may still join, and the wait ends by its bound.
    const std::chrono::milliseconds waited = GetParam().joinsAfter.value_or(2s);
    // Stops 100 ms before the expected paste to show that it was not early. A row that joins at
    // once has no such moment and skips this.
    if (waited > 100ms) {
        scheduler.advance(waited - 100ms);
        EXPECT_EQ(keystrokes.pastes, 0);
    }
    // Ends 200 ms after the expected moment: joining at 1500 ms means 1400 ms without a paste and
    // one by 1700 ms, and a target that does not join is pasted into by 2200 ms.
    scheduler.advance(300ms);
    EXPECT_EQ(keystrokes.pastes, 1);
    // Lets the first delivery finish, including the return of the clipboard; a second one would be
    // refused while it is pending.
    scheduler.advance(5s);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(keystrokes.pastes, 1);
    EXPECT_EQ(host.statuses.last(), GetParam().status);

    // Later pastes neither wait nor mention the switch.
    accessibility.offTheBus.insert(kEditorPid);
    // The target is off the bus again, but the prompt belongs to the past: the paste goes out
    // within 1 s, less than the 2 s bound, and the status does not advise a restart.
    delivery.pasteIntoFrontApp(dictation());
    scheduler.advance(1s);
    EXPECT_EQ(keystrokes.pastes, 2);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(host.statuses.last(), QStringLiteral("Paste sent, delivery unconfirmed"));
}

// The advice to restart appears only in the last row. An app that joined but shows no text gets
// the plain unconfirmed status, since its connection to the bus is not what is missing.
INSTANTIATE_TEST_SUITE_P(
    Lib, PasteRightAfterTheSwitch,
    testing::Values(
        SwitchedOnCase{"joinsAtOnce", 0ms, true, QStringLiteral("Pasted (5 chars)")},
        SwitchedOnCase{"joinsDuringTheWait", 1500ms, true, QStringLiteral("Pasted (5 chars)")},
        SwitchedOnCase{"joinsButItsFieldShowsNoText", 0ms, false, QStringLiteral("Paste sent, delivery unconfirmed")},
        SwitchedOnCase{"neverJoins", std::nullopt, true,
                       QStringLiteral("Paste sent, delivery unconfirmed \u2014 accessibility support was just "
                                      "turned on; restart the app so pastes can be confirmed")}),
    [](const auto &info) { return std::string(info.param.name); });

// The moment of the transaction at which the target becomes unavailable.
enum class Unavailability { quitsAfterTheWrite, trustRevokedDuringActivation, clipboardChangedAfterTheWrite };

struct UnavailableCase {
    const char *name;
    Unavailability arrangement;
    QString status;
    // Depends on who owns the clipboard at the end: the user's copy is restored, the transcript
    // stays when trust was lost, and a copy by someone else is left alone.
    ClipboardItem clipboardAfter;
};

void PrintTo(const UnavailableCase &row, std::ostream *out)
{
    *out << row.name;
}

class TargetUnavailable : public TranscriptDeliveryTest, public testing::WithParamInterface<UnavailableCase> {};

TEST_P(TargetUnavailable, EndsWithTheRightClipboardAndStatus)
{
    switch (GetParam().arrangement) {
    case Unavailability::quitsAfterTheWrite:
        // The write's own read-back is the last moment before the target is checked again.
        clipboard.beforeTextRead = [this] { workspace.terminate(kEditorPid); };
        break;
    case Unavailability::trustRevokedDuringActivation:
        // With no app in front the delivery has to request activation, and that request is the
        // moment at which trust is withdrawn.
        workspace.frontmostPid.reset();
        workspace.onActivationRequest = [this](qint32) { trusted = false; };
        break;
    case Unavailability::clipboardChangedAfterTheWrite:
        // Works in two steps. The first text read ends the editor and sets a new action; the next
        // read then finds that another client has written. The clipboard thus changes after the
        // target was lost but before the user's copy could be put back.
        clipboard.beforeTextRead = [this] {
            workspace.terminate(kEditorPid);
            clipboard.beforeTextRead = [this] { clipboard.writeAsAnotherClient(kOtherCopy); };
        };
        break;
    }
    deliver(dictation());
    EXPECT_EQ(host.statuses.last(), GetParam().status);
    // In the third row a restore would destroy what was copied in the meantime, so the foreign
    // copy must survive.
    EXPECT_EQ(clipboard.contents, GetParam().clipboardAfter);
    EXPECT_EQ(keystrokes.pastes, 0);
    ASSERT_EQ(host.pastes.size(), 1);
    EXPECT_EQ(host.pastes.first().deliveryStatus, RecentPasteDeliveryStatus::notDelivered);
}

const UnavailableCase kUnavailable[] = {
    { "quitsAfterTheWrite", Unavailability::quitsAfterTheWrite,
      QStringLiteral("Paste cancelled because the target app lost focus"), kUsersClipboard },
    { "trustRevokedDuringActivation", Unavailability::trustRevokedDuringActivation,
      QStringLiteral("Copied \u2014 your desktop's accessibility support was turned off"),
      plainText(QStringLiteral("hello")) },
    { "clipboardChangedAfterTheWrite", Unavailability::clipboardChangedAfterTheWrite,
      QStringLiteral("Paste cancelled because the clipboard changed"), kOtherCopy },
};
INSTANTIATE_TEST_SUITE_P(Lib, TargetUnavailable, testing::ValuesIn(kUnavailable),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TranscriptDeliveryTest, ARewriteIsPastedOnlyOverTheSelectionStillInPlace)
{
    for (const bool unchanged : {true, false}) {
        SCOPED_TRACE(unchanged ? "unchanged" : "changed");
        // Both passes share one fixture, so the counters and the clipboard start over for the
        // second.
        accessibility.selectionReads = 0;
        keystrokes.pastes = 0;
        clipboard.contents = kUsersClipboard;
        // The change count runs on across passes and cannot be compared with 0; a write shows as a
        // growth over this value.
        const quint64 writesBefore = clipboard.changeCount();
        // The token below was taken of `draft`. In the second pass the field reports `drafts`, so
        // the selection to be rewritten is no longer the one the user spoke about.
        accessibility.selections[kEditorPid]
            = editorFieldSelection(unchanged ? QStringLiteral("draft") : QStringLiteral("drafts"));
        TranscriptDelivery::Request request = dictation(QStringLiteral("Final"));
        request.deliveryKind = PasteDeliveryKind::commandRewrite;
        request.selectionToken = editorFieldSelectionToken(QStringLiteral("draft"));
        deliver(request);

        // Asked once, and a changed selection ends the paste before the clipboard is touched.
        EXPECT_EQ(accessibility.selectionReads, 1);
        EXPECT_EQ(keystrokes.pastes, unchanged ? 1 : 0);
        EXPECT_EQ(clipboard.changeCount() > writesBefore, unchanged);
        if (!unchanged) {
            EXPECT_EQ(clipboard.contents, kUsersClipboard);
            ASSERT_FALSE(host.pastes.isEmpty());
            EXPECT_EQ(host.pastes.first().deliveryStatus, RecentPasteDeliveryStatus::notDelivered);
        }
    }
    // One callback from each pass: the rewrite that was turned down completes as well.
    EXPECT_EQ(completions, 2);
}

TEST_F(TranscriptDeliveryTest, NewRecordingDuringActivationAbandonsTheDelivery)
{
    // Nothing is in front, so the delivery has to ask for activation; the new recording begins
    // during that request, after the first status was shown.
    workspace.frontmostPid.reset();
    workspace.onActivationRequest = [this](qint32) { host.recording = true; };
    deliver(dictation());

    EXPECT_TRUE(logged(QStringLiteral("paste abandoned during activation or preparation reason=cancelled")));
    // No closing status follows, because it would overwrite that of the new recording. The
    // delivery still completes, but records no paste.
    EXPECT_EQ(host.statuses, QStringList { QStringLiteral("Pasting...") });
    EXPECT_TRUE(host.pastes.isEmpty());
    EXPECT_EQ(clipboard.contents, kUsersClipboard);
    EXPECT_EQ(completions, 1);
}

TEST_F(TranscriptDeliveryTest, StatusArrivingAfterANewCaptureBeganIsDroppedButTheRecordStays)
{
    // The text arrives and the host turns to transcribing in the same moment, so the paste can be
    // confirmed but its status comes too late.
    keystrokes.duringPaste = [this] {
        accessibility.fields[kField].text = QStringLiteral("hello");
        host.transcribing = true;
    };
    deliver(dictation());

    EXPECT_TRUE(logged(QStringLiteral("delivery status suppressed for superseded pipeline generation=1")));
    EXPECT_EQ(host.statuses, QStringList { QStringLiteral("Pasting...") });
    // The paste did happen, so it stays in the list of recent pastes even though its status is
    // dropped.
    EXPECT_EQ(host.pastes.size(), 1);
    EXPECT_EQ(completions, 1);
}

TEST_F(TranscriptDeliveryTest, SubmitKeyFollowsAConfirmedDictationOnly)
{
    host.submitKeys[1] = RecordingSubmitKey::commandEnter;
    deliver(dictation());
    // One return was pressed, flagged true for `commandEnter`.
    EXPECT_EQ(keystrokes.returns, QList<bool> { true });
    ASSERT_EQ(host.pastes.size(), 1);
    EXPECT_EQ(host.pastes.first().submission,
              (RecordingSubmission { RecordingSubmitKey::commandEnter, RecordingSubmissionOutcome::keyPosted }));
    // The key was taken from the host, so a later delivery of the same generation could not press
    // it again.
    EXPECT_TRUE(host.submitKeys.empty());

    // A manual paste uses up the key of its generation without pressing it.
    host.submitKeys[1] = RecordingSubmitKey::enter;
    TranscriptDelivery::Request manual = dictation();
    manual.deliveryKind = PasteDeliveryKind::manualPaste;
    deliver(manual);
    // Still the one press of the dictation before: the manual paste took the key away but sent
    // nothing, and its record has no submission.
    EXPECT_EQ(keystrokes.returns.size(), 1);
    EXPECT_TRUE(host.submitKeys.empty());
    EXPECT_EQ(host.pastes.first().submission, std::nullopt);
}

TEST_F(TranscriptDeliveryTest, RevokedSubmissionIsCancelledEvenAfterAConfirmedPaste)
{
    host.submitKeys[1] = RecordingSubmitKey::enter;
    // Revokes the submission at the latest moment that still matters: the text is already in the
    // field, but the paste has not been confirmed and the key not pressed.
    keystrokes.duringPaste = [this] {
        accessibility.fields[kField].text = QStringLiteral("hello");
        delivery.revokePendingAutomaticSubmission();
    };
    deliver(dictation());
    EXPECT_TRUE(keystrokes.returns.isEmpty());
    ASSERT_EQ(host.pastes.size(), 1);
    // The record keeps the key with a cancelled outcome, which differs from a paste that had no
    // key at all. The paste itself still counts as successful.
    EXPECT_EQ(host.pastes.first().submission,
              (RecordingSubmission { RecordingSubmitKey::enter, RecordingSubmissionOutcome::cancelled }));
    EXPECT_EQ(host.statuses.last(), QStringLiteral("Pasted (5 chars)"));
}

}
