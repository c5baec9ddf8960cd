// SPDX-License-Identifier: GPL-3.0-or-later
// Command mode against a real application on the accessibility bus: a plain Qt line edit shows
// no document, so its selection is read but gives no token, and a rewrite finds no text.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisLib/selection/AccessibilitySelectionToken.h>

#include <tests/support/EventLoop.h>
#include <tests/support/ProbeWindowProcess.h>
#include <QuorvantisApp/launch/SystemDesktopServices.h>
#include <tests/support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// Each stage feeds the next: the probe selects a word, the selection is read, a token capture is
// tried, and its null result goes to the engine with the frontmost application's identity.
TEST(CommandModeIntegration, AFieldWithoutADocumentGivesNoTokenAndNoRewrite)
{
    SystemDesktopServices desktop;
    ASSERT_TRUE(desktop.isComplete()) << "needs the display, session bus and accessibility bus of scripts/ci-services";
    AtspiAccessibility &accessibility = *desktop.accessibility;
    ProbeWindowProcess target{QStringLiteral(QUORVANTIS_PROBE_WINDOW)};
    ASSERT_TRUE(target.isReady());
    ASSERT_TRUE(target.command(QStringLiteral("select word")));
    std::optional<AccessibleSelectionContext> context;
    // Polls because the selection may show up on the accessibility bus only after the command
    // returns. Each try gets a fresh one-second deadline, and success guarantees that the
    // dereferences of context below are valid.
    ASSERT_TRUE(runUntil([&] {
        context = waitFor(accessibility.selectionContext(target.pid(), Deadline(systemClock(), systemClock().now() + 1s)));
        return context && context->selection;
    }));
    // "hello" has five characters, so the range is offset 3 with length 5, not an end position of
    // 5.
    EXPECT_EQ(context->selection, (AccessibleTextRange{3, 5}));
    EXPECT_EQ(context->selectedText, QStringLiteral("hello"));
    const std::shared_ptr<const AccessibilitySelectionToken> token
        = waitForTask(AccessibilitySelectionToken::capture(accessibility, target.pid(), systemClock()));
    EXPECT_EQ(token, nullptr);
    std::optional<RunningApplication> front;
    ASSERT_TRUE(runUntil([&] {
        front = desktop.workspace->frontmostApplication();
        return front && front->pid == target.pid();
    }));

    // Locals are destroyed in reverse order, so the home directory, scheduler context and
    // scheduler all outlive the engine that uses them.
    TemporaryHome home;
    QObject schedulerContext;
    SystemScheduler scheduler(&schedulerContext);
    RecordingEngineOperations operations = desktop.engineOperations();
    std::atomic<int> companionRuns = 0;
    // Replaces the command runner with a counting stub, so a rewrite that wrongly went ahead would
    // show in companionRuns.
    operations.commandCLI = [&companionRuns](const QStringList &, const QString &, double) {
        ++companionRuns;
        return QStringLiteral("rewritten");
    };
    RecordingEngine engine(home.path(), PreferencesSuite::open(QStringLiteral("command-mode"), home.filePath(QStringLiteral("preferences"))),
                           std::nullopt, false, nullptr, std::move(operations), scheduler);
    int completions = 0;
    engine.runCommandMode(QStringLiteral("make it formal"), front->bundleIdentifier, front->pid, token, std::nullopt,
                          RecordingProcessingConfiguration(), std::nullopt, std::nullopt, [&] { ++completions; });
    // The status is read only after the completion callback has run; earlier it could still be an
    // interim one.
    ASSERT_TRUE(runUntil([&] { return completions > 0; }, 5s));
    EXPECT_EQ(engine.statusMessage(), QStringLiteral("No text selected"));
    EXPECT_EQ(companionRuns, 0);
}
}
