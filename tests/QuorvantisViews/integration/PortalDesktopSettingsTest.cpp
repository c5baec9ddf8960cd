// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/PortalDesktopSettings.h>

#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ViewToolkit.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TestPeer.h>

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;
using ColorScheme = DesktopAppearance::ColorScheme;

// A settings portal played by the test peer with these settings (KEY=VALUE).
QStringList portal(const char *mode, QStringList settings)
{
    // The mode goes in front first and the word portal in front of that, so portal("answering", {
    // "color-scheme=0" }) becomes portal, answering, color-scheme=0.
    settings.prepend(QString::fromLatin1(mode));
    settings.prepend(QStringLiteral("portal"));
    return settings;
}

// `name` becomes the last part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct SchemeCase {
    const char *name;
    const char *colorScheme;
    ColorScheme expected;
};

// A portal answering 0 still decides the matter: light is expected whatever the platform palette
// is, unlike the test below that runs without a portal.
const SchemeCase kSchemeCases[] = {
    { "noPreference", "color-scheme=0", ColorScheme::light },
    { "dark", "color-scheme=1", ColorScheme::dark },
    { "light", "color-scheme=2", ColorScheme::light },
};

class PortalColorScheme : public testing::TestWithParam<SchemeCase> {};

TEST_P(PortalColorScheme, OneIsDarkEverythingElseLight)
{
    // The peer has to be ready before the settings are constructed: they are read straight
    // afterwards with no event loop run in between, so an answer that came later would be missed.
    TestPeer peer(portal("answering", { QString::fromLatin1(GetParam().colorScheme) }));
    ASSERT_TRUE(peer.waitUntilReady());
    const PortalDesktopSettings settings;
    EXPECT_EQ(settings.colorScheme(), GetParam().expected);
    // The peer was given a colour scheme alone; the switches it was given no value for have to
    // stay off.
    EXPECT_FALSE(settings.reduceMotion());
    EXPECT_FALSE(settings.increasedContrast());
}

INSTANTIATE_TEST_SUITE_P(Views, PortalColorScheme, testing::ValuesIn(kSchemeCases),
    [](const auto &info) { return std::string(info.param.name); });

struct AccessibilityCase {
    const char *name;
    QStringList settings;
    bool reduceMotion;
    bool increasedContrast;
};

// The animation setting is inverted on its way: enable-animations=false gives reduceMotion true.
// Contrast has two sources, high-contrast=true and contrast=1, and either one alone is enough.
const AccessibilityCase kAccessibilityCases[] = {
    { "animationsOn", { QStringLiteral("enable-animations=true") }, false, false },
    { "animationsOff", { QStringLiteral("enable-animations=false") }, true, false },
    { "highContrast", { QStringLiteral("high-contrast=true") }, false, true },
    { "noHighContrast", { QStringLiteral("high-contrast=false") }, false, false },
    { "appearanceContrast", { QStringLiteral("contrast=1") }, false, true },
    { "both", { QStringLiteral("enable-animations=false"), QStringLiteral("high-contrast=true") }, true, true },
};

class PortalAccessibility : public testing::TestWithParam<AccessibilityCase> {};

TEST_P(PortalAccessibility, AnimationsOffReduceMotionAndHighContrastIncreasesIt)
{
    TestPeer peer(portal("answering", GetParam().settings));
    ASSERT_TRUE(peer.waitUntilReady());
    const PortalDesktopSettings settings;
    EXPECT_EQ(settings.reduceMotion(), GetParam().reduceMotion);
    EXPECT_EQ(settings.increasedContrast(), GetParam().increasedContrast);
    // No portal setting in the table touches transparency, so this holds as long as the
    // environment variable of the last test is not switched on for the run.
    EXPECT_FALSE(settings.reduceTransparency());
}

INSTANTIATE_TEST_SUITE_P(Views, PortalAccessibility, testing::ValuesIn(kAccessibilityCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PortalDesktopSettings, ASettingChangeFlipsTheApplicationPaletteWithOneChange)
{
    TestPeer peer(portal("answering", { QStringLiteral("color-scheme=2") }));
    ASSERT_TRUE(peer.waitUntilReady());
    PortalDesktopSettings settings;
    // Declared after the settings it was started with, so it is destroyed before them.
    const auto palette = startViewToolkit(settings);
    ASSERT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::light);
    int changes = 0;
    QObject::connect(&settings, &DesktopSettings::changed, [&] { ++changes; });

    peer.writeLine("color-scheme=1");
    ASSERT_TRUE(runUntil([&] { return changes > 0; }));
    EXPECT_EQ(settings.colorScheme(), ColorScheme::dark);
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::dark);
    EXPECT_EQ(changes, 1);

    // The same value again changes nothing: the next real change, sent after it, is the second.
    peer.writeLine("color-scheme=1");
    peer.writeLine("high-contrast=true");
    ASSERT_TRUE(runUntil([&] { return settings.increasedContrast(); }));
    // The count was 1 after the switch to dark; the repeated value adds nothing and the contrast
    // adds one. Had the repeat been signalled, this would read 3.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::dark);
}

TEST(PortalDesktopSettings, WithoutAPortalAllIsOffAndTheSchemeFollowsThePlatformPalette)
{
    const PortalDesktopSettings settings;
    // Lightness runs from 0 for black to 1 for white, so a window colour in the lower half counts
    // as dark.
    const bool platformDark = QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    EXPECT_EQ(settings.colorScheme(), platformDark ? ColorScheme::dark : ColorScheme::light);
    EXPECT_FALSE(settings.reduceMotion());
    EXPECT_FALSE(settings.reduceTransparency());
    EXPECT_FALSE(settings.increasedContrast());
}

TEST(PortalDesktopSettings, APortalThatNeverAnswersDelaysStartUpOnlyByTheTimeOut)
{
    TestPeer peer(portal("silent", { QStringLiteral("color-scheme=1") }));
    ASSERT_TRUE(peer.waitUntilReady());
    // Started after the peer is ready, so that only the constructor is timed. Questions waiting
    // side by side end after about 250 ms, which leaves some 650 ms of slack for a busy machine,
    // while four in a row need 1000 ms and miss the limit.
    QElapsedTimer clock;
    clock.start();
    const PortalDesktopSettings settings(QDBusConnection::sessionBus(), 250ms);
    // Four questions asked one after the other would take a second; D-Bus's own default, 25.
    EXPECT_LT(clock.elapsed(), 900);
    // A question that timed out leaves its setting off.
    EXPECT_FALSE(settings.reduceMotion());
    EXPECT_FALSE(settings.increasedContrast());
}

TEST(PortalDesktopSettings, ReduceTransparencyComesFromTheEnvironment)
{
    qputenv("QUORVANTIS_REDUCE_TRANSPARENCY", "1");
    const PortalDesktopSettings on;
    qputenv("QUORVANTIS_REDUCE_TRANSPARENCY", "0");
    const PortalDesktopSettings off;
    // Unset before the checks: each object must keep what it read when it was constructed, and
    // later tests in this process must not inherit the variable.
    qunsetenv("QUORVANTIS_REDUCE_TRANSPARENCY");
    EXPECT_TRUE(on.reduceTransparency());
    EXPECT_FALSE(off.reduceTransparency());
}
}
