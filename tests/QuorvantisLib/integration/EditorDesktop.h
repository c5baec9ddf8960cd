// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisPlatform/linux/AtspiAccessibility.h>
#include <QuorvantisPlatform/linux/DBusScreenLock.h>
#include <QuorvantisPlatform/linux/X11ApplicationWorkspace.h>
#include <QuorvantisPlatform/linux/X11Clipboard.h>
#include <QuorvantisPlatform/linux/X11KeystrokePoster.h>
#include <QuorvantisPlatform/linux/X11ModifierState.h>
#include <QuorvantisPlatform/linux/XcbWindowTitles.h>

#include <tests/support/EditorProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeTranscriptionProvider.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

// A text editor of the desktop that nobody here wrote, as a test starts it.
struct Editor {
    const char *name;
    const char *program;
    QStringList arguments;
};

inline void PrintTo(const Editor &editor, std::ostream *out)
{
    *out << editor.name;
}

// The desktop's services as the product uses them, and what a test pastes into an editor with.
class EditorDesktop : public testing::Test {
protected:
    void requireServices(const char *program) const
    {
        ASSERT_TRUE(workspace && clipboard && modifiers && poster && titles)
            << "needs the display, session bus and accessibility bus of scripts/ci-services";
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            << program << " is missing: run scripts/install-deps";
    }

    // The editor's window is in front and listed among the desktop's applications, as a user sees it.
    bool cameToTheFront(const EditorProcess &editor) const
    {
        using namespace std::chrono_literals;
        return runUntil([&] {
            const std::optional<RunningApplication> front = workspace->frontmostApplication();
            const QList<RunningApplication> running = workspace->runningApplications();
            return front && front->pid == editor.pid()
                   && std::any_of(running.cbegin(), running.cend(),
                                  [&editor](const RunningApplication &application) { return application.pid == editor.pid(); });
        }, 20s);
    }

    // Whether the editor shows its focused document on the accessibility bus; it registers it a
    // moment after its window shows.
    static bool showsItsDocument(Accessibility &accessibility, const EditorProcess &editor)
    {
        using namespace std::chrono_literals;
        const auto generously = [] { return Deadline(systemClock(), systemClock().now() + 5s); };
        return runUntil([&] {
            const auto element = waitFor(accessibility.focusedElement(editor.pid(), generously()), 10s);
            return element && waitFor(accessibility.characterCount(*element, generously()), 10s);
        }, 30s);
    }

    // Pastes `text` into the editor as a dictation does, through an engine with the system's own
    // operations, with the user's clipboard given back; the status it ends with, once the delivery
    // has settled. The paste shortcut is typed by `keystrokes`, the desktop's own unless given.
    QString paste(Accessibility &accessibility, const EditorProcess &editor, const QString &text,
                  KeystrokePoster *keystrokes = nullptr)
    {
        using namespace std::chrono_literals;
        QObject context;
        SystemScheduler scheduler(&context);
        const PasteDeliveryDesktop desktop{workspace.get(), clipboard.get(),  &accessibility,
                                           &screenLock,     modifiers.get(), keystrokes ? keystrokes : poster.get()};
        const QString suiteName = QStringLiteral("editor.") + newUuidText();
        RecordingEngine engine(home.path(),
                               PreferencesSuite::open(suiteName, home.filePath(QStringLiteral("preferences"))),
                               suiteName, false, std::make_shared<FakeTranscriptionProvider>(),
                               systemRecordingEngineOperations(desktop, *titles), scheduler);
        const std::optional<RunningApplication> target = workspace->runningApplication(editor.pid());
        if (!target)
            return QStringLiteral("the editor is not running");
        engine.pasteIntoFrontApp(text, target->bundleIdentifier, target->pid, true, std::nullopt);
        if (!runUntil([&] { return engine.recentPastes().size() == 1; }, 10s))
            return QStringLiteral("no delivery ended: ") + engine.statusMessage();
        const QString status = engine.statusMessage();
        if (!runUntil([&] { return engine.canStartRecording(); }, 10s))
            return QStringLiteral("the delivery never settled: ") + status;
        return status;
    }

    static std::string pasted(const QString &text) { return QStringLiteral("Pasted (%1 chars)").arg(text.size()).toStdString(); }

    // The lines of the engine's log that tell how its pastes went: the delivery report, and why a
    // paste was not confirmed.
    std::string deliveryLog() const
    {
        NativeAppLog::waitForWrites();
        QFile file(home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        std::string told;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.contains(QLatin1String("paste_delivery ")) || line.contains(QLatin1String("paste unconfirmed"))
                || line.contains(QLatin1String("paste read_back")))
                told += line.toStdString() + '\n';
        }
        return told;
    }

    std::unique_ptr<X11ApplicationWorkspace> workspace = X11ApplicationWorkspace::create();
    std::unique_ptr<X11Clipboard> clipboard = X11Clipboard::create();
    std::unique_ptr<X11ModifierState> modifiers = X11ModifierState::create();
    std::unique_ptr<X11KeystrokePoster> poster = modifiers ? X11KeystrokePoster::create(*modifiers) : nullptr;
    std::unique_ptr<XcbWindowTitles> titles = XcbWindowTitles::create();
    DBusScreenLock screenLock;
    TemporaryHome home;
};
