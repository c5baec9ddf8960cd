// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingEngineFixture.h"

#include <QuorvantisLib/companion/CompanionOutput.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/support/FieldSelections.h>

#include <atomic>
#include <future>
#include <mutex>

namespace {

using namespace std::chrono_literals;

const QString kNotTrustedForRewrite
    = QStringLiteral("Turn on your desktop's accessibility support so Quorvantis can rewrite selected text");
// The second running application, put in front by the rows that need the editor in the background.
constexpr qint32 kCommandOtherPid = 5151;

// A standalone engine, trusted, with the editor in front showing "Dear Sam" selected in a
// document, and a companion stand-in that answers what the test says.
class CommandModeTest : public RecordingEngineTest {
protected:
    // No provider makes the engine a standalone one. These values are in place before a test first
    // asks for engine(), and tests that rebuild the engine set again whatever they changed.
    CommandModeTest()
    {
        provider = nullptr;
        trusted = true;
        showEditorInFront();
        workspace.applications.append(
            {kCommandOtherPid, QStringLiteral("org.example.Other"), ProcessLaunchDate{7}, QStringLiteral("Other"), true, false});
        // Has the same text as the token most tests pass to command(), so the live selection
        // matches the token until a row changes one of them.
        accessibility.selections[kEditorPid] = editorFieldSelection(QStringLiteral("Dear Sam"));
    }

    void TearDown() override
    {
        if (release)
            release->set_value();
        RecordingEngineTest::TearDown();
    }

    // The stand-in for the companion; with `holds`, each run waits until the test releases it.
    void useCompanionStandIn(QString output, bool holds = false)
    {
        // emplace() makes a fresh promise, because the value of a promise can be set once and its
        // future taken once.
        if (holds)
            release.emplace();
        // A shared future can be copied into the stored callable and waited on by several runs.
        // Without holds it stays default constructed, so valid() is false below and the run
        // returns at once.
        std::shared_future<void> released = holds ? release->get_future().share() : std::shared_future<void>();
        engine().operations().commandCLI = [this, output, released](const QStringList &arguments, const QString &,
                                                                    double) {
            {
                // The lock covers just the append, so runCount() can read the list while a held
                // run is still waiting.
                const std::lock_guard lock(runMutex);
                runs.append(arguments);
            }
            // Set after the arguments are recorded and before the wait, so a test that sees
            // started can count on the run being in the list and, with holds, not yet answered.
            started = true;
            if (released.valid())
                released.wait_for(5s);
            return output;
        };
    }

    // Instruction, target and project are fixed, so a test varies just the token and the
    // generation. Passing no generation means there is no capture for the rewrite to be stale
    // against.
    void command(std::shared_ptr<const AccessibilitySelectionToken> token, std::optional<quint64> generation)
    {
        engine().runCommandMode(QStringLiteral("make it formal"), kEditor, kEditorPid, std::move(token),
                                QStringLiteral("p-1"), RecordingProcessingConfiguration(), std::nullopt, generation,
                                [this] { ++completions; });
    }

    // Lets virtual and real time run until the command has completed, and a while after.
    bool settle()
    {
        // Both clocks have to move: the settling delays run on the virtual scheduler, while the
        // companion's answer needs real event processing. 200 rounds give at most 10 s of virtual
        // and about 2 s of real time.
        for (int round = 0; round < 200 && completions == 0; ++round) {
            scheduler.advance(50ms);
            runUntil([this] { return completions > 0; }, 10ms);
        }
        // Runs on past the first completion so that a second completion or a late paste would show
        // in the counters the tests compare with exact values.
        scheduler.advance(5s);
        deliverPostedEvents();
        return completions > 0;
    }

    qsizetype runCount()
    {
        const std::lock_guard lock(runMutex);
        return runs.size();
    }

    // Replaces the engine's own resolver, so neither the workspace nor the accessibility state nor
    // settling delays affect the result. The setting belongs to the current engine and has to be
    // repeated after destroyEngine().
    void resolveEveryCommandTo(RewriteTargetResolution resolution)
    {
        engine().setRewriteSelectionResolver(
            [resolution](std::optional<QString>, std::optional<qint32>,
                         std::shared_ptr<const AccessibilitySelectionToken>,
                         std::optional<quint64>) -> QCoro::Task<RewriteTargetResolution> { co_return resolution; });
    }

    std::mutex runMutex;
    QList<QStringList> runs;
    // Nothing clears this between runs. A test that waits for a second run has to reset it first,
    // or its wait would end at once.
    std::atomic<bool> started = false;
    // Empty unless a run is held. Tests empty it again after setting the value, since TearDown()
    // would otherwise set it a second time and std::promise throws on that.
    std::optional<std::promise<void>> release;
    int completions = 0;
};

// Each row sets up one way for a command to end, then checks the status, log, companion runs and
// pastes together. The completion must come exactly once, whether the command was stopped before
// the run, failed in it or pasted.
TEST_F(CommandModeTest, EveryEndingHasItsStatusAndOneCompletion)
{
    const QString failure = QStringLiteral("ERROR: the model is unavailable");
    struct Row {
        const char *name;
        std::function<void()> arrange;
        QString output;
        // When false a null token is passed, which ends as "No text selected" even though the
        // field still has a selection.
        bool withToken;
        QString status; // empty: none expected beyond the paste's own
        QString logged;
        bool runs;
        bool pastes;
    };
    // The first five rows stop before the companion is run, the next two fail after it, and the
    // last pastes. The changed selection has a token for "Dear Sam" against a field that now holds
    // "Dear", so the rewrite is refused rather than applied to other text. The error row takes its
    // expected status from CLIRunner::parseError, which ties it to the parser's wording.
    const Row rows[] = {
        {"not trusted", [this] { trusted = false; }, QStringLiteral("x"), true,
         kNotTrustedForRewrite, QStringLiteral("command mode blocked by accessibility permission"), false, false},
        {"no target", [this] { workspace.applications.clear(); }, QStringLiteral("x"), true,
         QStringLiteral("No target app found"), QStringLiteral("command mode target app not found"), false, false},
        {"no token", [] {}, QStringLiteral("x"), false, QStringLiteral("No text selected"), {},
         false, false},
        {"the selection changed",
         [this] { accessibility.selections[kEditorPid] = editorFieldSelection(QStringLiteral("Dear")); },
         QStringLiteral("x"), true, QStringLiteral("No text selected"), {}, false, false},
        {"the editor in the background stays there",
         [this] { workspace.frontmostPid = kCommandOtherPid; }, QStringLiteral("x"), true,
         QStringLiteral("No text selected"), {}, false, false},
        {"an error from the companion", [] {}, failure, true,
         *CLIRunner::parseError(failure, false), {}, true, false},
        {"no output", [] {}, QString(), true, QStringLiteral("Rewrite failed"), {}, true, false},
        {"output with blanks around it", [] {}, QStringLiteral(" Dear Mr. Sam,\n"), true, {}, {},
         true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new engine drops the status, phase and recent pastes of the row before. The inputs are
        // then put back too, because an earlier row may have cleared the applications, changed the
        // selection or withdrawn trust.
        destroyEngine();
        completions = 0;
        runs.clear();
        keystrokes.pastes = 0;
        trusted = true;
        showEditorInFront();
        workspace.applications.append({kCommandOtherPid, QStringLiteral("org.example.Other"), ProcessLaunchDate{7},
                                       QStringLiteral("Other"), true, false});
        accessibility.selections[kEditorPid] = editorFieldSelection(QStringLiteral("Dear Sam"));
        useCompanionStandIn(row.output);
        // Runs after the common setup, which would otherwise overwrite what the row changes.
        row.arrange();
        // The log keeps growing over the rows, so the search below starts where this row began and
        // cannot match an earlier row's line.
        const qsizetype logStart = log().size();

        command(row.withToken ? editorFieldSelectionToken(QStringLiteral("Dear Sam")) : nullptr, std::nullopt);
        ASSERT_TRUE(settle());
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(engine().intentDeliveryPendingGeneration(), std::nullopt);
        EXPECT_EQ(runCount(), row.runs ? 1 : 0);
        EXPECT_EQ(keystrokes.pastes, row.pastes ? 1 : 0);
        if (!row.status.isEmpty()) {
            EXPECT_EQ(engine().statusMessage(), row.status);
            EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::failed(row.status));
        }
        if (!row.logged.isEmpty()) {
            EXPECT_TRUE(log().mid(logStart).contains(row.logged)) << log().mid(logStart).toStdString();
        }
        if (row.pastes) {
            // Stops the test before first() is called on an empty list, which is not allowed for a
            // QList.
            ASSERT_FALSE(engine().recentPastes().isEmpty());
            // The answer is compared with its blanks and line break: " Dear Mr. Sam,\n" has to
            // arrive untrimmed.
            EXPECT_EQ(engine().recentPastes().first().text, row.output);
            // The selected text is the last argument and the project option comes before
            // everything else.
            EXPECT_EQ(runs.first().last(), QStringLiteral("Dear Sam"));
            EXPECT_EQ(runs.first().first(), QStringLiteral("--project"));
        }
    }
}

// Holds the companion so that the state during the run can be examined, then checks that finishing
// does not clear a pending marker that something else has set.
TEST_F(CommandModeTest, RewritingShowsWhileTheCompanionRunsAndANewerMarkerStays)
{
    useCompanionStandIn(QStringLiteral("Dear Mr. Sam"), true);
    command(editorFieldSelectionToken(QStringLiteral("Dear Sam")), std::nullopt);
    // Waits for the run to begin instead of for completion, because settle() would use up all its
    // rounds while the run is held.
    for (int round = 0; round < 100 && !started; ++round) {
        scheduler.advance(50ms);
        runUntil([this] { return started.load(); }, 10ms);
    }
    ASSERT_TRUE(started);
    deliverPostedEvents();
    EXPECT_TRUE(engine().isTranscribing());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Rewriting..."));
    EXPECT_EQ(engine().flowPhase(), RecordingFlowPhase::processing(QStringLiteral("Rewriting...")));
    // A newer command or conversation took the marker meanwhile.
    engine().setIntentDeliveryPendingGeneration(7);

    release->set_value();
    release.reset();
    ASSERT_TRUE(settle());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(engine().isTranscribing());
    EXPECT_EQ(engine().intentDeliveryPendingGeneration(), 7u);
    EXPECT_EQ(keystrokes.pastes, 1);
}

// Covers both places where a generation is compared: before the companion is started and after it
// has answered. Each leaves its own log text, and neither pastes.
TEST_F(CommandModeTest, AStaleGenerationEndsTheRewriteWithALogLineOnly)
{
    // A fixed, successful resolution makes the generation the one thing that can stop the rewrite.
    resolveEveryCommandTo(RewriteTargetResolution::selection(QStringLiteral("Dear Sam")));
    useCompanionStandIn(QStringLiteral("Dear Mr. Sam"));
    // Before the run: a capture began since.
    startRecording();
    engine().cancelRecording();
    const quint64 current = engine().recordingGeneration();
    // One less than the current generation names an earlier capture. The value is unsigned, so the
    // capture above also matters for keeping the current one over zero.
    command(editorFieldSelectionToken(QStringLiteral("Dear Sam")), current - 1);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(log().contains(QStringLiteral("stale rewrite abandoned before CLI pipeline_generation=%1").arg(current - 1)));
    EXPECT_EQ(runCount(), 0);

    // While it runs no capture may start; a capture discarded meanwhile moves the generation on,
    // and the status it left stays.
    destroyEngine();
    provider = std::make_shared<FakeTranscriptionProvider>();
    resolveEveryCommandTo(RewriteTargetResolution::selection(QStringLiteral("Dear Sam")));
    completions = 0;
    useCompanionStandIn(QStringLiteral("Dear Mr. Sam"), true);
    const quint64 running = engine().recordingGeneration();
    command(editorFieldSelectionToken(QStringLiteral("Dear Sam")), running);
    ASSERT_TRUE(runUntil([this] { return started.load(); }));
    deliverPostedEvents();
    engine().startRecording(RecordingTrigger::manual, RecordingPasteTargetSelection::frozen(std::nullopt));
    EXPECT_FALSE(engine().captureIsActive());
    EXPECT_EQ(engine().statusMessage(), QStringLiteral("Finish transcribing before recording again"));
    // No capture is active, yet cancelling moves the generation on by one, which is what makes the
    // held rewrite stale.
    engine().cancelRecording();
    ASSERT_EQ(engine().recordingGeneration(), running + 1);
    // Taken after the cancel and before the release, so that any status written by the abandoned
    // rewrite would show as a difference.
    const QString discardedStatus = engine().statusMessage();
    const RecordingFlowPhase discardedPhase = engine().flowPhase();
    release->set_value();
    release.reset();
    ASSERT_TRUE(runUntil([this] { return completions > 0; }));
    deliverPostedEvents();
    EXPECT_EQ(completions, 1);
    // The line break closes the number, so generation 1 would not match a line that ends in 12.
    EXPECT_TRUE(log().contains(QStringLiteral("stale rewrite abandoned pipeline_generation=%1\n").arg(running)));
    EXPECT_EQ(keystrokes.pastes, 0);
    EXPECT_EQ(engine().statusMessage(), discardedStatus);
    EXPECT_EQ(engine().flowPhase(), discardedPhase);
}

// Calls the resolver itself and measures when it answers: 50 ms for an editor already in front and
// 350 ms when it must first be activated. With a capture's generation the launch seen then has to
// be the one found after activation.
TEST_F(CommandModeTest, TheTargetIsBroughtBackAndGivenTimeToSettle)
{
    struct Row {
        const char *name;
        std::optional<qint32> inFront;
        std::optional<qint32> pid;
        bool pinned; // the resolution carries a capture's generation with the editor's launch pinned
        bool relaunchedOnActivation;
        std::chrono::milliseconds settle;
        int activations;
        RewriteTargetResolution expected;
    };
    const auto selection = RewriteTargetResolution::selection(QStringLiteral("Dear Sam"));
    // The two relaunch rows differ just in the generation. With one, the launch pinned at 100 no
    // longer matches 200 and the selection is unavailable; without one there is nothing to compare
    // and the selection stands. Pid 9999 belongs to no application, so that row ends with no wait
    // and no activation.
    const Row rows[] = {
        {"already in front", kEditorPid, kEditorPid, false, false, 50ms, 0, selection},
        {"in the background", kCommandOtherPid, kEditorPid, false, false, 350ms, 1, selection},
        {"a capture's pinned launch", kCommandOtherPid, kEditorPid, true, false, 350ms, 1, selection},
        {"relaunched when asked to come forward", kCommandOtherPid, kEditorPid, true, true, 350ms, 1,
         RewriteTargetResolution::selectionUnavailable()},
        {"relaunched without a generation", kCommandOtherPid, kEditorPid, false, true, 350ms, 1, selection},
        {"no qualifying target", kEditorPid, 9999, false, false, 0ms, 0, RewriteTargetResolution::targetAppMissing()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        destroyEngine();
        showEditorInFront();
        workspace.applications.append({kCommandOtherPid, QStringLiteral("org.example.Other"), ProcessLaunchDate{7},
                                       QStringLiteral("Other"), true, false});
        std::optional<quint64> generation;
        if (row.pinned) {
            frontmost = FrontmostAppSnapshot{kEditorPid, kEditor, ProcessLaunchDate{100}};
            startRecording(RecordingPasteTargetSelection::frontmostApplication());
            // Read before the cancel, because cancelling can move the generation on and the pinned
            // launch belongs to this capture.
            generation = engine().recordingGeneration();
            engine().cancelRecording();
        }
        workspace.frontmostPid = row.inFront;
        workspace.activationRequests.clear();
        // The flag is copied into the handler, which stays installed after the row's iteration.
        workspace.onActivationRequest = [this, relaunch = row.relaunchedOnActivation](qint32 pid) {
            if (relaunch)
                workspace.applications.first().launchDate = ProcessLaunchDate{200};
            workspace.activate(pid);
        };
        const auto resolver = engine().rewriteSelectionResolver();
        const SharedTask<RewriteTargetResolution> resolving(
            resolver(kEditor, row.pid, editorFieldSelectionToken(QStringLiteral("Dear Sam")), generation));
        if (row.settle > 0ms) {
            // Checks the delay from both sides: with 350 ms the task is still open at 349 ms and
            // may finish with the last millisecond.
            scheduler.advance(row.settle - 1ms);
            deliverPostedEvents();
            EXPECT_FALSE(resolving.isFinished());
            scheduler.advance(1ms);
        }
        ASSERT_TRUE(runUntil([&resolving] { return resolving.isFinished(); }));
        EXPECT_EQ(resolving.future().result(), row.expected);
        EXPECT_EQ(workspace.activationRequests.size(), row.activations);
    }
}

TEST_F(CommandModeTest, AResolverOfAnEngineGoneFindsNoTarget)
{
    // Held by value, so the callable itself outlives the engine. It then has to answer without
    // touching that engine.
    const auto resolver = engine().rewriteSelectionResolver();
    destroyEngine();
    EXPECT_EQ(waitForTask(resolver(kEditor, kEditorPid, editorFieldSelectionToken(QStringLiteral("Dear Sam")), std::nullopt)),
              RewriteTargetResolution::targetAppMissing());
}

// Reading the selection at the start of a capture needs four things at once: no provider, intent
// detection, trust and a target application. The first row has them all and each other row takes
// one away.
TEST_F(CommandModeTest, AStartTakesTheSelectionOnlyWhereARewriteCanFollow)
{
    struct Row {
        const char *name;
        bool withProvider;
        bool intentDetection;
        bool trust;
        bool target;
        bool taken;
    };
    const Row rows[] = {
        {"standalone, screening, trusted, with a target", false, true, true, true, true},
        {"no intent detection", false, false, true, true, false},
        {"not trusted", false, true, false, true, false},
        {"no target", false, true, true, false, false},
        {"with a provider", true, true, true, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        destroyEngine();
        provider = row.withProvider ? std::make_shared<FakeTranscriptionProvider>() : nullptr;
        trusted = row.trust;
        selectionCaptures = 0;
        frontmost = row.target ? std::optional(FrontmostAppSnapshot{kEditorPid, kEditor, ProcessLaunchDate{100}})
                               : std::nullopt;
        engine().setIntentDetectionEnabled(row.intentDetection);
        startRecording(RecordingPasteTargetSelection::frontmostApplication());
        // The start context is resolved asynchronously, so the count and the token are checked
        // after its future has finished.
        const RecordingStartResolvedContext context
            = waitFor(engine().activeCaptureConfiguration()->startContext.future());
        // A count of zero shows that the selection was not even read, which is stricter than a
        // missing token.
        EXPECT_EQ(selectionCaptures, row.taken ? 1 : 0);
        // Has to stop the test on a mismatch, since the token is dereferenced below.
        ASSERT_EQ(context.selectionToken() != nullptr, row.taken);
        if (row.taken) {
            EXPECT_EQ(context.selectionToken()->identity().selectedText, QStringLiteral("Dear Sam"));
        }
        engine().cancelRecording();
    }
}
}
