// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisApp/preview/PreviewSessionDriver.h>
#include <QuorvantisApp/window/CompactRecordingPanel.h>
#include <QuorvantisApp/window/WindowScreenFit.h>
#include <QuorvantisControlIntegration/server/LocalControlServer.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>
#include <QuorvantisViews/settings/LocalModelSetupView.h>
#include <QuorvantisViews/shortcut/RecordingShortcutSettings.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>

#include <tests/QuorvantisApp/TestLaunch.h>
#include <tests/support/EventLoop.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/WhisperStandIn.h>

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace ApplicationDelegateTest {

// Launches the application's delegate with chosen command-line flags and checks what the launch
// leaves behind: the window, the desktop services, the control server, the settings files and the
// session. A test builds a TestLaunch, changes its services or puts files in its state folder, and
// then finishes the launch, so that the launch meets what was prepared. The part that comes after
// the window is on screen is waited for with runUntil, because the delegate's pointers to it are
// null before that. The choice of the local speech runtime is a static function and is tested
// without a launch.
struct ModeCase {
    const char *name;
    QStringList flags;
    bool isPreview;
    bool hasTracker;
    bool isShown;
    bool servesControl;
    bool checksUI;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in ModeCase's namespace.
// Without it a failed row would be printed as the raw bytes of the struct.
void PrintTo(const ModeCase &mode, std::ostream *out)
{
    *out << mode.name;
}

class ApplicationDelegateModes : public testing::TestWithParam<ModeCase> {};

// One launch is taken through the settings, a change of preferences and compact mode in turn, so a
// later step starts from what the earlier ones left; that is why the page goes back to the
// recorder in between.
TEST_P(ApplicationDelegateModes, EachModeRunsItsOwnPartOfTheLaunch)
{
    const ModeCase &mode = GetParam();
    TestLaunch launch(mode.flags);
    launch.finishLaunching();
    // The tracker and the shortcut are made in the on-screen part of the launch; read before it,
    // they would be null in the normal mode too.
    ASSERT_TRUE(runUntil([&] { return launch.delegate->hasFinishedLaunchOnScreen(); }));
    EXPECT_EQ(launch.delegate->pasteTargetTracker() != nullptr, mode.hasTracker);
    EXPECT_EQ(launch.delegate->recordingShortcut() != nullptr, !mode.isPreview);

    ProductSession &session = launch.session();
    EXPECT_EQ(session.isPreview(), mode.isPreview);
    // The cast gives null both for no driver and for a driver of another type, so the rows without
    // a self-check accept either.
    EXPECT_EQ(std::dynamic_pointer_cast<PreviewSessionDriver>(launch.selfCheckDriver) != nullptr, mode.checksUI);
    ASSERT_NE(launch.delegate->window(), nullptr);
    EXPECT_EQ(launch.delegate->window()->isVisible(), mode.isShown);
    EXPECT_EQ(launch.delegate->window()->windowTitle(), u"Quorvantis"_s);
    EXPECT_EQ(launch.delegate->controlServer() != nullptr, mode.servesControl);
    if (mode.servesControl) {
        // The socket is looked for as well as the server object, because a client reaches the
        // server through that path.
        EXPECT_TRUE(QFileInfo(launch.stateFile(u"control/control.sock"_s)).exists());
    }
    // With both flags given, the self-check wins over the plain preview: its arguments are set and
    // the window stays hidden.
    EXPECT_EQ(launch.selfCheckArguments.has_value(), mode.checksUI);
    ASSERT_NE(session.updater, nullptr);
    // A build without an update configuration offers nothing and says nothing.
    EXPECT_FALSE(session.updater->isAvailable());
    EXPECT_EQ(session.updater->message(), std::nullopt);

    if (mode.isPreview) {
        EXPECT_EQ(session.account().id, u"preview-account"_s);
        EXPECT_TRUE(session.account().isSignedIn);
        EXPECT_EQ(session.recordings().size(), 5) << "the sample Library";
        EXPECT_EQ(session.localSetupDescription, nullptr);
    } else {
        EXPECT_FALSE(session.account().isSignedIn);
        EXPECT_NE(session.localSetupDescription, nullptr);
    }

    // The settings show the session's model installer, in the preview too.
    session.openSettings(SettingsPage::transcription);
    // The settings page may be built in events the call above posted, so they are delivered before
    // the window's children are searched.
    deliverPostedEvents();
    EXPECT_NE(launch.delegate->window()->findChild<LocalModelSetupView *>(), nullptr);
    session.setPage(ProductPage::recorder);

    // A change of settings is saved only where there is a store; the window takes the appearance.
    session.updatePreferences([](ProductPreferences &preferences) { preferences.appearance = AppAppearance::dark; });
    // The session may apply the change on a later turn, so the window's appearance and the file
    // are looked at once the new value is there.
    EXPECT_TRUE(runUntil([&session] { return session.preferences().appearance == AppAppearance::dark; }));
    EXPECT_EQ(explicitAppearance(*launch.delegate->window()), ColorScheme::dark);
    EXPECT_EQ(QFileInfo::exists(launch.stateFile(u"preferences.json"_s)), !mode.isPreview);

    // Compact mode is published; the panel takes the window's place, except in the self-check.
    session.setCompact(true);
    EXPECT_TRUE(session.isCompact());
    EXPECT_FALSE(launch.delegate->window()->isVisible());
    // In the two self-check rows isShown is false, so neither the window nor the panel may be
    // visible while compact.
    EXPECT_EQ(launch.delegate->compactPanel().isVisible(), mode.isShown);
    session.setCompact(false);
    EXPECT_EQ(launch.delegate->window()->isVisible(), mode.isShown);
    EXPECT_FALSE(launch.delegate->compactPanel().isVisible());
}

// The row names become part of the test names, where GoogleTest takes letters, digits and
// underscores; hence "check_ui" and not the flag's own spelling. They must also differ from one
// another.
INSTANTIATE_TEST_SUITE_P(Modes, ApplicationDelegateModes,
    testing::Values(
        ModeCase { "normal", {}, false, true, true, true, false },
        ModeCase { "preview", { u"--preview"_s }, true, false, true, false, false },
        ModeCase { "check_ui", { u"--check-ui"_s }, true, false, false, false, true },
        ModeCase { "check_ui_with_preview", { u"--preview"_s, u"--check-ui"_s }, true, false, false, false, true }),
    [](const testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

// What the window does not need to be drawn waits for it on screen: the desktop services, the
// tracker, the recording shortcut and the Library's driver come once its first exposure has been
// drawn, and a settings pane that needs the shortcut earlier opens them then.
TEST(ApplicationDelegateLaunch, WhatTheWindowDoesNotNeedOpensOnceItIsOnScreen)
{
    TestLaunch launch({});
    int desktopOpenings = 0;
    // Replaced before the launch begins, so that an opening that came too early would be counted
    // as well.
    launch.services.openDesktop = [&] { ++desktopOpenings; };
    // The delegate is called directly, and the test turns no event loop before the checks below,
    // so they see the launch as it stands when this call returns.
    launch.delegate->applicationDidFinishLaunching();
    EXPECT_EQ(desktopOpenings, 0);
    EXPECT_EQ(launch.delegate->pasteTargetTracker(), nullptr);
    EXPECT_EQ(launch.delegate->recordingShortcut(), nullptr);
    EXPECT_EQ(launch.delegate->engineDriver(), nullptr);
    ASSERT_NE(launch.delegate->controlServer(), nullptr) << "a request right after the window is answered";

    ASSERT_TRUE(runUntil([&] { return launch.delegate->hasFinishedLaunchOnScreen(); }));
    EXPECT_TRUE(launch.delegate->window()->windowHandle()->isExposed());
    EXPECT_EQ(desktopOpenings, 1);
    EXPECT_NE(launch.delegate->pasteTargetTracker(), nullptr);
    EXPECT_NE(launch.delegate->recordingShortcut(), nullptr);
    // The Library's driver can arrive after the rest of the on-screen part, so it has a wait of
    // its own.
    ASSERT_TRUE(launch.awaitLibrary());
    EXPECT_NE(launch.delegate->engineDriver(), nullptr);
    // The on-screen part is asked for a second time by hand; the count staying at 1 shows that a
    // repeated call opens nothing again.
    launch.delegate->finishLaunchOnScreen();
    EXPECT_EQ(desktopOpenings, 1) << "once";
}

TEST(ApplicationDelegateLaunch, TheShortcutSettingsBeforeTheWindowIsOnScreenOpenWhatTheyNeed)
{
    TestLaunch launch({});
    int desktopOpenings = 0;
    launch.services.openDesktop = [&] { ++desktopOpenings; };
    launch.delegate->applicationDidFinishLaunching();
    // The premise of the test: had the on-screen part already run, an opening count of 1 would say
    // nothing about the settings pane.
    ASSERT_FALSE(launch.delegate->hasFinishedLaunchOnScreen());
    launch.session().openSettings(SettingsPage::keyboard);
    deliverPostedEvents();
    EXPECT_EQ(desktopOpenings, 1);
    EXPECT_NE(launch.delegate->recordingShortcut(), nullptr);
    EXPECT_NE(launch.delegate->window()->findChild<RecordingShortcutSettings *>(), nullptr);
}

// A service the views call that the shell lacks stops the launch loudly, instead of the view that
// calls it when the user reaches it.
TEST(ApplicationDelegateDeathTest, AViewServiceTheShellLacksStopsTheLaunch)
{
    // The threadsafe style runs the test binary again for the child instead of just forking, since
    // a fork of a process with several threads can hang on a lock another thread held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, so the launch is built inside it and nothing of it
    // reaches this process. The text is matched against what the child writes to its standard
    // error, which must name the missing service.
    EXPECT_DEATH(
        {
            TestLaunch launch({});
            launch.services.views.fileChooser = nullptr;
            launch.finishLaunching();
        },
        "The views' services lack fileChooser");
}

TEST(ApplicationDelegate, NothingOfTheLaunchWritesToTheStateFolderUntilASettingChanges)
{
    TestLaunch launch({});
    launch.finishLaunching();
    EXPECT_FALSE(QFileInfo::exists(launch.stateFile(u"preferences.json"_s)));
    EXPECT_FALSE(QFileInfo::exists(launch.stateFile(u"Models"_s)));
    // No error either, so the missing files are not the result of a launch that failed to write
    // them.
    EXPECT_EQ(launch.session().errorMessage(), std::nullopt);
}

TEST(ApplicationDelegate, TheWindowOpensInThePreviewAppearanceAndSize)
{
    struct Case {
        QStringList flags;
        AppAppearance appearance;
        std::optional<ColorScheme> window;
        QSize size;
    };
    // The last row has no --preview, so the other two flags have no effect: the appearance stays
    // with the system, the window gets no scheme of its own, and the content is 1000 by 640 in
    // spite of --small.
    const Case cases[] = {
        { { u"--preview"_s, u"--preview-appearance"_s, u"dark"_s }, AppAppearance::dark, ColorScheme::dark, { 1000, 640 } },
        { { u"--preview"_s, u"--small"_s, u"--preview-appearance"_s, u"light"_s }, AppAppearance::light, ColorScheme::light,
          { 800, 520 } },
        { { u"--preview-appearance"_s, u"dark"_s, u"--small"_s }, AppAppearance::system, std::nullopt, { 1000, 640 } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.flags.join(u' ').toStdString());
        TestLaunch launch(row.flags);
        launch.finishLaunching();
        EXPECT_EQ(launch.session().preferences().appearance, row.appearance);
        EXPECT_EQ(explicitAppearance(*launch.delegate->window()), row.window);
        // The content keeps its size under the menu bar and the toolbar, as far as the screen
        // holds the window.
        EXPECT_EQ(launch.delegate->window()->size(),
                  windowSizeWithin(row.size + QSize(0, launch.delegate->mainMenu()->sizeHint().height()
                                                          + launch.delegate->toolbar()->sizeHint().height()),
                                   launch.delegate->window()->screen()->availableGeometry().size()));
    }
}

TEST(ApplicationDelegate, AControlFolderThatCannotBeUsedLeavesTheApplicationRunningWithoutTheConnection)
{
    TestLaunch launch({});
    // Opening a QFile for writing does not make missing folders, so the state folder has to be
    // there before the blocker.
    ASSERT_TRUE(QDir().mkpath(ProductIdentity::stateDirectory()));
    QFile blocker(launch.stateFile(u"control"_s));
    // A plain file takes the name the launch needs for the control folder, so the folder cannot be
    // made and the server has no place for its socket.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    launch.finishLaunching();
    EXPECT_EQ(launch.delegate->controlServer(), nullptr);
    EXPECT_TRUE(launch.delegate->window()->isVisible());
    ASSERT_TRUE(launch.session().errorMessage().has_value());
    // Just the beginning is compared, as the rest carries the cause.
    EXPECT_TRUE(launch.session().errorMessage()->startsWith(u"The command-line connection could not be started: "_s))
        << launch.session().errorMessage()->toStdString();
}

TEST(ApplicationDelegate, UnreadableSettingsAreKeptAndTheLaunchGoesOnWithTheDefaults)
{
    TestLaunch launch({});
    ASSERT_TRUE(QDir().mkpath(ProductIdentity::stateDirectory()));
    QFile settings(launch.stateFile(u"preferences.json"_s));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("{ not json");
    settings.close();

    launch.finishLaunching();
    EXPECT_EQ(launch.session().preferences(), ProductPreferences());
    EXPECT_NE(launch.delegate->controlServer(), nullptr);
    // The bytes are read back after the launch: writing the defaults over them would lose settings
    // the user might still repair.
    QFile kept(launch.stateFile(u"preferences.json"_s));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{ not json");
}

// The included recognizer is used only while the user chose none, and only when its owner may run
// it; without either, the sentence depends on whether this build ships one.
TEST(ApplicationDelegate, TheLocalRuntimeIsTheChosenOneElseTheIncludedOne)
{
    const QString noRuntime = u"No local speech runtime is installed. Install whisper.cpp's whisper-cli, then choose it "
                              u"with Choose custom runtime… in Advanced settings."_s;
    const QString reinstall =
        u"The included local runtime is missing. Reinstall Quorvantis, or choose a custom runtime in Advanced settings."_s;
    enum class Included { none, executable, notExecutable };
    struct Case {
        const char *name;
        QString chosen;
        Included included;
        // Tells whether the build declares an included recognizer. If the file cannot be used, a
        // value here leads to the advice to reinstall, and nullopt to the advice to install
        // whisper-cli.
        std::optional<QString> variant;
        std::optional<QString> expectedPath; // "<included>" for the included recognizer's path
        // A row sets either this or expectedPath, which decides whether a returned value or a
        // ProductError is the right outcome.
        std::optional<QString> error;
    };
    const Case cases[] = {
        { "a chosen path is kept though nothing is there", u"/nowhere/whisper-cli"_s, Included::none, std::nullopt,
          u"/nowhere/whisper-cli"_s, std::nullopt },
        { "the included recognizer", {}, Included::executable, u"encoder-reuse-speech-gate-v1"_s, u"<included>"_s,
          std::nullopt },
        { "an included file nobody may run is missing", {}, Included::notExecutable, u"encoder-reuse-speech-gate-v1"_s,
          std::nullopt, reinstall },
        { "a build without one asks for one", {}, Included::none, std::nullopt, std::nullopt, noRuntime },
        { "a file in a build that ships none is still used", {}, Included::executable, std::nullopt, u"<included>"_s,
          std::nullopt },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryHome resources;
        included_runtime::FixedBundle bundle;
        bundle.resources = resources.path();
        bundle.variant = row.variant;
        QString included;
        if (row.included != Included::none)
            included = included_runtime::install(resources.path());
        // The file stays in place without its execute permission, so looking for its existence
        // alone would wrongly accept it.
        if (row.included == Included::notExecutable)
            QFile::setPermissions(included, QFile::ReadOwner | QFile::WriteOwner);
        ProductPreferences preferences;
        preferences.localExecutablePath = row.chosen;
        try {
            const ProductPreferences resolved = ApplicationDelegate::resolvingLocalRuntime(preferences, bundle);
            ASSERT_TRUE(row.expectedPath.has_value()) << "resolved to " << resolved.localExecutablePath.toStdString();
            EXPECT_EQ(resolved.localExecutablePath, *row.expectedPath == u"<included>"_s ? included : *row.expectedPath);
        } catch (const ProductError &error) {
            // A row that expects a path has no error text, so an unexpected ProductError is
            // compared with "(none)" and fails while showing its description.
            EXPECT_EQ(error.description(), row.error.value_or(u"(none)"_s));
        }
    }
}

TEST(ApplicationDelegate, TheSetupDescriptionTellsTheModelsLanguages)
{
    TestLaunch launch({});
    launch.finishLaunching();
    const auto &describe = launch.session().localSetupDescription;
    ASSERT_NE(describe, nullptr);

    // Writes a file of 1024 bytes: 4 of magic, 4 of vocabulary size in the machine's byte order,
    // and 1024 - 8 = 1016 spaces. The QFile closes when the lambda returns, so the bytes are on
    // disk before the description reads them.
    const auto writeModel = [&launch](const QString &name, quint32 vocabulary) {
        QByteArray bytes("lmgg");
        bytes.append(reinterpret_cast<const char *>(&vocabulary), sizeof vocabulary);
        bytes.append(QByteArray(1024 - bytes.size(), ' '));
        QFile file(launch.home.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    ProductPreferences preferences;
    // A recognizer has to be set for the two model checks, since without one the description
    // throws, as the last step shows.
    preferences.localExecutablePath = stand_in::executable();
    preferences.localModelPath = writeModel(u"multilingual.bin"_s, 51865);
    EXPECT_EQ(describe(preferences), u"Multilingual model ready for offline recording."_s);
    // One entry fewer in the vocabulary, 51864 instead of 51865, is what turns the description
    // from multilingual to English-only.
    preferences.localModelPath = writeModel(u"english.bin"_s, 51864);
    EXPECT_EQ(describe(preferences), u"English-only model ready. Choose English or Auto-detect."_s);

    // What a capture start would meet is the description's error: here no recognizer at all.
    preferences.localExecutablePath.clear();
    EXPECT_THROW(describe(preferences), ProductError);
}

}
