// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable's "Choose custom model…" and "Choose custom runtime…" on the test desktop:
// Qt's own dialog where the desktop has no file chooser portal, the portal's dialog where it has
// one, each answered by the test as a person would, and the chosen path read back from the stored
// settings; and by keyboard alone, the keyboard back on the button after every dialog.
#include "AccessibleApplication.h"
#include "FileChooserPortalDouble.h"

#include <QuorvantisProduct/model/PreferencesStore.h>

#include <tests/support/AccessibilitySwitch.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/X11Tool.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Xlib's macros last, after every header they would break.
#include "KeyboardUser.h"

#include <X11/keysym.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace FileChooserEndToEndTest {

// Creates the missing parent folders first, since opening a file for writing creates none. A
// failed ASSERT_TRUE returns from this helper alone, so the test is marked failed but its caller
// runs on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Saves what the X server shows of `window` beside the view captures.
bool grabbed(const QString &window, const QString &name)
{
    // The window is named by its X11 id in decimal text. Text that is no number would become 0,
    // which grabWindow takes as the whole screen.
    const QImage grab = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
    const QString folder = QStringLiteral(QUORVANTIS_UI_CHECKS "/app");
    QDir().mkpath(folder);
    return !grab.isNull() && grab.save(QDir(folder).filePath(name));
}

// The settings as the application stored them in `state`.
ProductPreferences stored(const QString &state)
{
    // Loads anew at each call, so a caller that polls sees what the application's process has
    // written since the last look.
    return PreferencesStore(state).load();
}

// The real executable on the Transcription pane in local mode, over the state folder in `data`,
// with the desktop's accessibility on.
std::unique_ptr<ApplicationProcess> openLocalTranscriptionSettings(const TemporaryHome &data)
{
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    ProductPreferences local;
    local.mode = TranscriptionMode::local;
    // Saved before the process starts, so that it comes up in local mode. The folder is the one
    // the application uses below the XDG_DATA_HOME set next, and the tests read its settings back
    // from there.
    PreferencesStore(data.filePath(u"Quorvantis"_s)).save(local);
    QProcessEnvironment environment;
    environment.insert(u"XDG_DATA_HOME"_s, data.path());
    return std::make_unique<ApplicationProcess>(QStringLiteral(QUORVANTIS_APP),
                                                QStringList { u"--preview-state"_s, u"settings-transcription"_s }, environment);
}

// One process goes through both halves: first with no portal on the bus, then with the test's
// portal registered while it is running. The steps build on each other, as each block starts from
// the settings and the question count the one before it left.
TEST(FileChooserEndToEnd, BothChooseButtonsStoreTheChosenFileAndDismissingChangesNothing)
{
    TemporaryHome data;
    const QString state = data.filePath(u"Quorvantis"_s);
    const QString runtime = data.filePath(u"tools/whisper-cli"_s);
    const QString model = data.filePath(u"models/ggml-custom.bin"_s);
    const QString otherRuntime = data.filePath(u"tools/whisper-cli-nightly"_s);
    for (const QString &file : { runtime, model, otherRuntime })
        touch(file);

    const std::unique_ptr<ApplicationProcess> started = openLocalTranscriptionSettings(data);
    ApplicationProcess &application = *started;
    const std::optional<QString> window = application.waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(window.has_value()) << application.standardError().constData();

    AccessibleApplication accessible(application.pid());
    const auto showing = [&](const QString &name) { return accessible.showing(name); };
    const auto press = [&](const QString &name) { return accessible.press(name); };
    // The application stores a choice in its own process, some time after the dialog closes, so
    // the settings are read again until `holds` accepts them or 10 seconds pass.
    const auto storedOnce = [&](const std::function<bool(const ProductPreferences &)> &holds) {
        return runUntil([&] { return holds(stored(state)); }, 10s);
    };

    ASSERT_TRUE(press(u"Advanced"_s));
    {
        SCOPED_TRACE("no portal: Qt's own dialog, cancelled");
        ASSERT_TRUE(press(u"Choose custom runtime\u2026"_s));
        // The button's name ends in an ellipsis and the dialog's title does not, so the two texts
        // differ on purpose in these steps.
        const std::optional<QString> dialog = application.waitForWindow(u"Choose custom runtime"_s);
        ASSERT_TRUE(dialog.has_value()) << application.standardError().constData();
        // One xdotool call chains both commands: --sync waits until the dialog is the active
        // window, so Escape cannot reach the main window instead.
        x11Tool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, *dialog, u"key"_s, u"Escape"_s });
        EXPECT_TRUE(runUntil([&] { return !mappedX11Windows(application.pid()).contains(*dialog); }, 10s));
        // A wait of 0 ms only asks whether the process has already ended; nullopt means that
        // Escape closed the dialog and not the application.
        EXPECT_EQ(application.waitForExit(0ms), std::nullopt) << application.standardError().constData();
        EXPECT_EQ(stored(state).localExecutablePath, QString()) << "the cancelled dialog changed nothing";
    }
    {
        SCOPED_TRACE("no portal: Qt's own dialog, where the path is typed");
        ASSERT_TRUE(press(u"Choose custom runtime\u2026"_s));
        const std::optional<QString> dialog = application.waitForWindow(u"Choose custom runtime"_s);
        ASSERT_TRUE(dialog.has_value()) << application.standardError().constData();
        EXPECT_TRUE(grabbed(*dialog, u"choose-custom-runtime-dialog.png"_s));
        x11Tool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, *dialog, u"type"_s, u"--delay"_s, u"5"_s, runtime });
        // A separate call without windowactivate: the dialog is still active from the typing, and
        // Return accepts the path typed there.
        x11Tool(u"xdotool"_s, { u"key"_s, u"Return"_s });
        EXPECT_TRUE(storedOnce([&](const ProductPreferences &preferences) { return preferences.localExecutablePath == runtime; }))
            << stored(state).localExecutablePath.toStdString();
    }

    // Registered only now, because the two blocks above need a bus without a portal. It stays
    // until the test ends, and its list of questions grows by one with each dialog asked for.
    FileChooserPortalDouble portal;
    ASSERT_TRUE(portal.isServing());
    {
        SCOPED_TRACE("the portal's dialog, dismissed");
        ASSERT_TRUE(press(u"Choose custom model\u2026"_s));
        ASSERT_TRUE(runUntil([&] { return portal.questions().size() == 1; }, 10s)) << application.standardError().constData();
        // A reference into the portal's own list, used only before the next OpenFile appends to
        // it.
        const FileChooserPortalDouble::Question &question = portal.questions().last();
        EXPECT_EQ(question.title, u"Choose custom model"_s);
        // The portal's window identifier carries the X11 id in hexadecimal, while waitForWindow
        // gives it in decimal: 41943043 becomes "x11:2800003".
        EXPECT_EQ(question.parentWindow, u"x11:"_s + QString::number(window->toULongLong(), 16));
        EXPECT_EQ(question.options.value(u"multiple"_s), QVariant(false));
        EXPECT_EQ(question.options.value(u"modal"_s), QVariant(true));
        portal.dismiss();
    }
    {
        SCOPED_TRACE("the portal's dialog, a model chosen");
        ASSERT_TRUE(press(u"Choose custom model\u2026"_s));
        ASSERT_TRUE(runUntil([&] { return portal.questions().size() == 2; }, 10s));
        // Checked here and not right after dismiss(), when the Response might still be on its way.
        // By now the application has also asked its next question.
        EXPECT_EQ(stored(state).localModelPath, QString()) << "the dismissed dialog changed nothing";
        portal.choose(model);
        EXPECT_TRUE(storedOnce([&](const ProductPreferences &preferences) { return preferences.localModelPath == model; }));
    }
    {
        SCOPED_TRACE("the portal's dialog, a runtime chosen");
        ASSERT_TRUE(press(u"Choose custom runtime\u2026"_s));
        ASSERT_TRUE(runUntil([&] { return portal.questions().size() == 3; }, 10s));
        EXPECT_EQ(portal.questions().last().title, u"Choose custom runtime"_s);
        // A different file from the runtime typed earlier; with the same path the wait below would
        // be met at once by the value already stored.
        portal.choose(otherRuntime);
        EXPECT_TRUE(storedOnce([&](const ProductPreferences &preferences) { return preferences.localExecutablePath == otherRuntime; }));
        EXPECT_EQ(stored(state).localModelPath, model);
        // The Advanced group names both files.
        EXPECT_TRUE(showing(u"ggml-custom.bin"_s)) << accessible.shown().outline();
        EXPECT_TRUE(showing(u"whisper-cli-nightly"_s)) << accessible.shown().outline();
        EXPECT_TRUE(grabbed(*window, u"settings-custom-files.png"_s));
    }
    EXPECT_TRUE(application.terminate()) << application.standardError().constData();
}


// By keyboard alone, with a screen reader: "Advanced" says it opened and closed, and after the
// runtime chooser, dismissed or answered with a typed path, the keyboard is on "Choose custom
// runtime…" again, and Tab and Shift+Tab move on from there and back.
TEST(FileChooserEndToEnd, TheKeyboardComesBackToTheChooseButtonAfterEveryDialog)
{
    TemporaryHome data;
    const QString state = data.filePath(u"Quorvantis"_s);
    const QString runtime = data.filePath(u"tools/whisper-cli"_s);
    touch(runtime);

    const std::unique_ptr<ApplicationProcess> started = openLocalTranscriptionSettings(data);
    ApplicationProcess &application = *started;
    const std::optional<QString> window = application.waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(window.has_value()) << application.standardError().constData();
    const qint32 pid = qint32(application.pid());
    KeyboardUser user(pid);
    ASSERT_TRUE(user.isReady());
    const QString choose = u"Choose custom runtime\u2026"_s;

    ASSERT_TRUE(user.tabTo(u"Advanced"_s));
    user.press(XK_space);
    EXPECT_TRUE(waitFor(user.tree().nextExpansion(pid, u"Advanced"_s, 5s), 10s).has(u"expanded"_s));
    ASSERT_TRUE(user.tabTo(choose));

    // Each way of closing comes twice: the first Escape meets empty settings, the second a path
    // already stored. Every round begins with the keyboard on the button, where the Shift+Tab of
    // the round before left it.
    for (const bool answered : { false, true, false, true }) {
        SCOPED_TRACE(answered ? "a path typed and Return" : "Escape");
        // The round before ended with focus on this same button, so what was heard then is dropped
        // before the dialog opens.
        user.forgetHeard();
        user.press(XK_space);
        const std::optional<QString> dialog = application.waitForWindow(u"Choose custom runtime"_s);
        ASSERT_TRUE(dialog.has_value()) << application.standardError().constData();
        if (answered) {
            x11Tool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, *dialog, u"type"_s, u"--delay"_s, u"5"_s, runtime });
            x11Tool(u"xdotool"_s, { u"key"_s, u"Return"_s });
        } else {
            x11Tool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, *dialog, u"key"_s, u"Escape"_s });
        }
        // The result is not checked here; this gives the focus time to return, and the Tab and
        // Shift+Tab below decide the round.
        waitFor(user.tree().nextFocus(pid, choose, 10s), 15s);
        const QList<AccessibleNode> onward = user.pressAndHear(XK_Tab);
        ASSERT_FALSE(onward.isEmpty()) << "Tab moved the keyboard nowhere after the dialog";
        // A key press may be heard as several focus changes; the last one is where the keyboard
        // came to rest.
        EXPECT_NE(onward.constLast().name, choose);
        const QList<AccessibleNode> back = user.pressAndHear(XK_Tab, { XK_Shift_L });
        ASSERT_FALSE(back.isEmpty()) << "Shift+Tab moved the keyboard nowhere after the dialog";
        // One step on and one step back must end where they began, so landing on the button shows
        // that the dialog had returned the keyboard to it. An ASSERT, because the next round's
        // Space would otherwise press something else.
        ASSERT_EQ(back.constLast().name, choose);
    }
    EXPECT_EQ(stored(state).localExecutablePath, runtime);

    // Back on "Advanced", Space closes it, and a screen reader hears that too.
    std::optional<AccessibleNode> advanced;
    // Walks backwards for at most ten presses and stops as soon as the focus is on "Advanced". A
    // press after which nothing is heard clears `advanced` and still counts towards the ten.
    for (int press = 0; press < 10 && !(advanced && advanced->name == u"Advanced"_s); ++press) {
        const QList<AccessibleNode> heard = user.pressAndHear(XK_Tab, { XK_Shift_L });
        advanced = heard.isEmpty() ? std::nullopt : std::optional(heard.constLast());
    }
    ASSERT_TRUE(advanced && advanced->name == u"Advanced"_s);
    user.press(XK_space);
    EXPECT_FALSE(waitFor(user.tree().nextExpansion(pid, u"Advanced"_s, 5s), 10s).has(u"expanded"_s));
    EXPECT_TRUE(application.terminate()) << application.standardError().constData();
}

}
