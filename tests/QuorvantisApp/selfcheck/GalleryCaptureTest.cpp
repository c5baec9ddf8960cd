// SPDX-License-Identifier: GPL-3.0-or-later
// The galleries' parts in the test process: one state's window and its size check, and the
// appearance check over a launch whose windows are rigged to lag behind the preference.
#include <QuorvantisApp/selfcheck/GalleryCapture.h>
#include <QuorvantisApp/window/CompactRecordingPanel.h>
#include <QuorvantisFoundation/FutureAwaiter.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>

#include <tests/QuorvantisApp/TestLaunch.h>
#include <tests/support/EventLoop.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMainWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace GalleryCaptureTest {
// Runs `task` on the virtual time of `scheduler` and returns its error's description; empty when
// it succeeded.
QString failureOf(QCoro::Task<void> task, FakeScheduler &scheduler)
{
    // The capture and the appearance check are coroutines that wait on the scheduler they were
    // given. Sharing the task yields a future that can be polled from outside, so the loop below
    // can keep moving time until the work has settled.
    SharedTask<void> shared(std::move(task));
    QFuture<void> future = shared.future();
    EXPECT_TRUE(runUntil([&] {
        // Each poll moves virtual time on by 20 ms. Without this the waits inside the task would
        // never end, as nothing else advances the fake clock.
        scheduler.advance(20ms);
        return isSettled(future);
    }));
    try {
        // A failed task throws its error here. Only a UserFacingError becomes text; another
        // exception type leaves the function and fails the test.
        settledOutcome(future);
        return {};
    } catch (const UserFacingError &error) {
        return error.description();
    }
}

// Content that lays out at least `minimum`.
QWidget *contentOf(QSize minimum)
{
    auto *content = new QWidget;
    content->setMinimumSize(minimum);
    return content;
}

TEST(GalleryCaptureTest, AStateIsWrittenAtExactlyItsSizeAndContentThatGrowsFails)
{
    FakeScheduler scheduler;
    TemporaryHome folder;
    // The capture and failureOf must get the same scheduler: one waits on the clock that the other
    // advances.
    EXPECT_EQ(failureOf(captureGalleryState(contentOf(QSize(540, 46)), QSize(540, 46), AppAppearance::dark, u"compact"_s, folder.path(),
                                            u"03-compact.png"_s, scheduler),
                        scheduler),
              QString());
    const QImage image(folder.filePath(u"03-compact.png"_s));
    EXPECT_EQ(image.size(), QSize(540, 46));
    // The content paints nothing of its own, so a pixel near the corner shows the window's
    // background, which has to come from the dark palette asked for.
    EXPECT_EQ(image.pixelColor(2, 2), productPalette(ColorScheme::dark).color(QPalette::Window)) << "on the window background";

    // The content needs 1001 px where the state allows 1000, while the height fits, so a single
    // pixel of width is enough to fail. The error names the state, not the image file.
    EXPECT_EQ(failureOf(captureGalleryState(contentOf(QSize(1001, 640)), QSize(1000, 640), AppAppearance::system, u"ready"_s, folder.path(),
                                            u"01-ready.png"_s, scheduler),
                        scheduler),
              u"Unexpected native geometry for ready."_s);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(u"01-ready.png"_s)));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(u"03-compact.png"_s))) << "earlier images stay";
}

// Each test gets its own launch, and changes what happens on a preference change before it calls
// verify(). The check moves the preference through the session, so a hook placed there sees every
// step and can make one window disagree.
class NativeAppearanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The system cases depend on this: a window with no appearance of its own is expected to
        // be light.
        ASSERT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::light) << "System is light in the tests";
        launch.finishLaunching();
    }

    QString verify() { return failureOf(launch.delegate->verifyNativeAppearanceInheritance(), launch.scheduler); }

    void setAppearance(AppAppearance appearance)
    {
        launch.session().updatePreferences([appearance](ProductPreferences &preferences) { preferences.appearance = appearance; });
    }

    // After the shell has applied each preference, `window` is given `scheme` whenever `when` holds.
    void rig(QWidget &window, ColorScheme scheme, std::function<bool(AppAppearance)> when)
    {
        // The previous hook is copied into the new one before it is replaced, so the shell still
        // runs. The window is held by reference and must outlive the hook.
        launch.session().onPreferencesChanged = [shell = launch.session().onPreferencesChanged, &window, scheme,
                                                 when](const ProductPreferences &preferences) {
            // The shell goes first; in the other order it could undo the rigged scheme.
            shell(preferences);
            if (when(preferences.appearance))
                setExplicitAppearance(window, scheme);
        };
    }

    TestLaunch launch { { u"--check-ui"_s } };
};

TEST_F(NativeAppearanceTest, FromDarkEveryStepPassesAndDarkIsRestored)
{
    setAppearance(AppAppearance::dark);
    QList<AppAppearance> seen;
    // Installed after dark was set, so the first dark in the list below comes from the check
    // itself, although the value did not change.
    launch.session().onPreferencesChanged = [shell = launch.session().onPreferencesChanged,
                                             &seen](const ProductPreferences &preferences) {
        seen.append(preferences.appearance);
        shell(preferences);
    };
    EXPECT_EQ(verify(), QString());
    EXPECT_EQ(seen, (QList<AppAppearance> { AppAppearance::dark, AppAppearance::system, AppAppearance::light,
                                            AppAppearance::system, AppAppearance::dark }));
    EXPECT_EQ(launch.session().preferences().appearance, AppAppearance::dark);
    EXPECT_EQ(explicitAppearance(*launch.delegate->window()), ColorScheme::dark);
}

TEST_F(NativeAppearanceTest, AWindowKeepingItsOwnLightUnderSystemFailsWithoutLabels)
{
    // System is light here, so the window's colours match what is expected. The check still has to
    // fail, because the window holds an explicit appearance instead of inheriting one.
    rig(*launch.delegate->window(), ColorScheme::light,
        [](AppAppearance appearance) { return appearance == AppAppearance::system; });
    EXPECT_EQ(verify(), u"Native window and hosted content appearance diverged for system: ."_s);
    EXPECT_EQ(launch.session().preferences().appearance, AppAppearance::system) << "restored";
}

TEST_F(NativeAppearanceTest, ACompactPanelStayingDarkUnderLightIsNamedWithItsContent)
{
    setAppearance(AppAppearance::dark);
    // The dark and system steps pass untouched; the rig acts only at the light step.
    rig(launch.delegate->compactPanel(), ColorScheme::dark,
        [](AppAppearance appearance) { return appearance == AppAppearance::light; });
    EXPECT_EQ(verify(), u"Native window and hosted content appearance diverged for light: compact, compact-content."_s);
    // The failing step was light, so finding dark here shows that the starting value was put back.
    EXPECT_EQ(launch.session().preferences().appearance, AppAppearance::dark) << "restored after the failure";
}

}
