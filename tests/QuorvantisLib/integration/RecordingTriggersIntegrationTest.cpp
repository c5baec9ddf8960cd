// SPDX-License-Identifier: GPL-3.0-or-later
// A standalone engine's own triggers on the test desktop: the recording shortcut grabbed through
// the X11 global-shortcut package and the hold key seen by its monitor, each pressed through XTest
// and held as a user holds it, with the sound server's test tone as the microphone. The grab and
// the hold key's raw events reach the engine whichever window has the focus.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/engine/RecordingEngine.h>
#include <QuorvantisPlatform/linux/X11GlobalShortcuts.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeSecretStore.h>
#include <QuorvantisApp/launch/SystemDesktopServices.h>
#include <tests/support/TemporaryHome.h>

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace RecordingTriggersIntegrationTest {

class RecordingTriggersOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.isComplete() && keys.isOpen())
            << "needs the display, session bus, accessibility bus and sound server of scripts/ci-services";
    }

    // A standalone engine in `home` that installs its global handlers, with the real shortcut
    // package and hold-key monitor, and no key of the user's for live transcription.
    std::unique_ptr<RecordingEngine> makeEngine(const TemporaryHome &home)
    {
        RecordingEngineOperations operations = desktop.engineOperations();
        operations.globalShortcuts = X11GlobalShortcuts::open(home.filePath(u"shortcuts.json"_s));
        operations.processEnvironment = [] { return QProcessEnvironment(); };
        operations.secrets = std::make_shared<FakeSecretStore>();
        return std::make_unique<RecordingEngine>(home.path(),
                                                 PreferencesSuite::open(u"standard"_s, home.filePath(u"preferences"_s)),
                                                 std::nullopt, true, nullptr, std::move(operations), scheduler);
    }

    static QString engineLog(const TemporaryHome &home)
    {
        NativeAppLog::waitForWrites();
        QFile file(home.filePath(u".tavro/quorvantis/Quorvantis.log"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    SystemDesktopServices desktop;
    X11TestKeys keys;
    SystemScheduler scheduler{QCoreApplication::instance()};
};

TEST_F(RecordingTriggersOnX11, HoldingATriggerRecordsOneCaptureUntilItsRelease)
{
    struct Case {
        const char *name;
        bool useFnKey;
        unsigned long keysym;
        std::optional<RecordingTrigger> starts;
    } const cases[] = {
        {"F5", false, XK_F5, RecordingTrigger::keyboardShortcut},
        {"Right Ctrl with useFnKey", true, XK_Control_R, RecordingTrigger::fnKey},
        {"Right Ctrl without useFnKey", false, XK_Control_R, std::nullopt},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        TemporaryHome home;
        const std::unique_ptr<RecordingEngine> engine = makeEngine(home);
        engine->setUseFnKey(item.useFnKey);
        ASSERT_EQ(engine->statusMessage(), u"Ready"_s);

        keys.press(item.keysym);
        // A failed step still lets the key go, so that it holds up no later test.
        auto letGo = qScopeGuard([&] { keys.release(item.keysym); });
        if (item.starts) {
            // The test tone arrives in blocks of about two seconds.
            ASSERT_TRUE(runUntil([&] { return engine->isRecording(); }, 15s)) << engine->statusMessage().toStdString();
        }
        // The hold itself: the key stays down (and the server repeats it) for two seconds.
        runUntil([] { return false; }, 2s);
        EXPECT_EQ(engine->isRecording(), item.starts.has_value());
        EXPECT_FALSE(engine->isWarmingUpCapture());
        EXPECT_FALSE(engineLog(home).contains(u"stage=release"_s)) << "nothing stopped the capture while held";

        letGo.dismiss();
        keys.release(item.keysym);
        EXPECT_TRUE(runUntil([&] { return !engine->isRecording() && !engine->isTranscribing(); }));
        const QString log = engineLog(home);
        if (item.starts) {
            EXPECT_EQ(log.count(u"startRecording trigger="_s), 1) << log.toStdString();
            EXPECT_TRUE(log.contains(u"startRecording trigger="_s + toString(*item.starts)));
            EXPECT_TRUE(log.contains(u"stage=release"_s)) << "the release stopped the capture";
        } else {
            EXPECT_FALSE(log.contains(u"startRecording"_s)) << log.toStdString();
        }
        EXPECT_FALSE(log.contains(u"trigger ignored"_s)) << "the repeated presses are one press";
    }
}

} // namespace RecordingTriggersIntegrationTest
