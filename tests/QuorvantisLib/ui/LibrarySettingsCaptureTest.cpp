// SPDX-License-Identifier: GPL-3.0-or-later
// The library's settings window content drawn for a person to look at in
// <build>/ui-checks/library-settings: both tabs, the voice shortcuts empty and filled; each tab
// walked by Tab and read as a screen reader does.
#include <tests/QuorvantisLib/settings/SettingsViewFixture.h>
#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/DeterministicViews.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/ViewCapture.h>

#include <QuorvantisLib/settings/VoiceShortcutsTab.h>
#include <QuorvantisPlatform/HoldKeyEventSource.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace LibrarySettingsCaptureTest {

const QSize kTabViewSize(520, 460);

class LibrarySettingsCapture : public SettingsViewTest {
protected:
    FakeDesktopSettings desktop;
    std::unique_ptr<ApplicationPalette> applicationPalette = startDeterministicViews(desktop);
    ViewCapture capture { u"library-settings"_s };

    SettingsView &shownView()
    {
        view().setAttribute(Qt::WA_DontShowOnScreen);
        return view();
    }

    // The accessible names of the tab stops of the shown tab, in Tab order.
    QStringList tabStopNames()
    {
        QStringList names;
        for (QWidget *stop : tabStops(view()))
            names.append(accessibleName(*stop));
        return names;
    }
};

TEST_F(LibrarySettingsCapture, TheGeneralTab)
{
    SettingsView &settings = shownView();
    ASSERT_TRUE(capture.capture(settings, kTabViewSize, u"general"_s));
    const QStringList names = tabStopNames();
    EXPECT_FALSE(names.isEmpty());
    EXPECT_FALSE(names.contains(QString())) << names.join(u", "_s).toStdString();
    EXPECT_EQ(auditAccessibility(settings).join(u'\n').toStdString(), "");
}

TEST_F(LibrarySettingsCapture, TabWalksTheGeneralTabInReadingOrder)
{
    // Once the key's status is read the OpenAI buttons are enabled again. With nothing typed neither
    // save button is a stop yet; the language picker is read by its choice.
    SettingsView &settings = shownView();
    settings.show();
    ASSERT_TRUE(runUntil([this] { return control(u"Connect Saved Key"_s)->isEnabled(); }));
    const QString holdKey = u"Use %1 as recording key"_s.arg(holdKeyDisplayName(engine().operations().holdKeyName));
    EXPECT_TRUE(walksInOrder(settings, {
        u"General"_s,
        u"API URL"_s, u"API key"_s, u"Test Connection"_s,
        u"API key"_s, u"Connect Saved Key"_s, u"English"_s,
        u"Detect questions and edit commands"_s,
        u"Shortcut"_s, u"Clear Shortcut"_s, u"Reset to F5"_s, holdKey,
        u"Request Microphone"_s, u"Request Accessibility"_s, u"Open Accessibility Settings"_s,
        u"Raw"_s, u"Auto"_s, u"Always"_s, u"Instructions for post-transcription cleanup and formatting."_s,
    }));
}

TEST_F(LibrarySettingsCapture, TheVoiceShortcutsTabEmptyAndFilled)
{
    SettingsView &settings = shownView();
    settings.setCurrentWidget(&settings.shortcutsTab());
    ASSERT_TRUE(capture.capture(settings, kTabViewSize, u"voice-shortcuts-empty"_s));
    EXPECT_EQ(auditAccessibility(settings).join(u'\n').toStdString(), "");

    shortcuts.add(u"sign off"_s, u"Best regards,\nAlex"_s);
    shortcuts.add(u"address"_s,
                  u"Tavro Quorvantis, 12 Example Street, a long line that has to wrap onto a second line and then be cut"_s);
    ASSERT_TRUE(capture.capture(settings, kTabViewSize, u"voice-shortcuts-filled"_s));
    const QStringList names = tabStopNames();
    EXPECT_FALSE(names.contains(QString())) << names.join(u", "_s).toStdString();
    EXPECT_EQ(auditAccessibility(settings).join(u'\n').toStdString(), "");
}

}
