// SPDX-License-Identifier: GPL-3.0-or-later
// The library's own settings pieces drawn for a person to look at in <build>/ui-checks/library-chrome:
// the "Quorvantis API" pane idle, checking and with a status, the glass background with and without
// reduced transparency, and the logo; the pane walked by Tab and read as a screen reader does.
#include <QuorvantisLib/settings/RecordingGlassBackground.h>
#include <QuorvantisLib/settings/ServiceConnectionView.h>
#include <QuorvantisLib/settings/TavroLogoMark.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <tests/QuorvantisLib/companion/CompanionScript.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeDesktopSettings.h>
#include <tests/support/FakeSecretStore.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/ScopedEnvironmentVariable.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/DeterministicViews.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/ViewCapture.h>

#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace LibraryChromeCaptureTest {

// Draws the pieces in a light and a dark palette, keeps the pictures and checks what can be
// checked by program: tab order, accessible names, sizes and a few pixels. The fixture sets up
// fixed views, a temporary home and a scripted companion that stands in for the real helper, so
// the connection pane can run its check without a network. Its members depend on those above them:
// the palette on the desktop settings, the script on the home, and the environment variable on the
// script's path.
class LibraryChromeCapture : public testing::Test {
protected:
    FakeDesktopSettings desktop;
    std::unique_ptr<ApplicationPalette> applicationPalette = startDeterministicViews(desktop);
    ViewCapture capture { u"library-chrome"_s };
    TemporaryHome home;
    CompanionScript script { home.path() };
    ScopedEnvironmentVariable scriptPath { "QUORVANTIS_COMPANION_SCRIPT", script.path().toUtf8() };

    ServiceConnectionView::Services services() const
    {
        auto bundle = std::make_shared<included_runtime::FixedBundle>();
        bundle->helpers = CompanionScript::standInFolder();
        return { .environment = QProcessEnvironment(),
                 .run = { .bundle = bundle,
                          .preferences = PreferencesSuite::open(u"standard"_s, home.filePath(u".tavro/quorvantis"_s)),
                          .secrets = std::make_shared<FakeSecretStore>() } };
    }
};

// `content` inset on a plain window as a settings window holds it.
class CapturedLibraryPiece final : public QWidget {
public:
    // Adding the content to the layout makes it a child of this window, which then deletes it; the
    // caller must not.
    explicit CapturedLibraryPiece(QWidget *content)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(content);
        setAttribute(Qt::WA_DontShowOnScreen);
    }
    // heightForWidth() is -1 when the layout's height does not depend on its width; the size
    // hint's height is used then.
    QSize fittingSize(int width) { return { width, heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height() }; }
};

TEST_F(LibraryChromeCapture, TheServiceConnectionPane)
{
    // The companion waits 1.5 seconds before it answers with an empty list, which keeps the pane
    // in its checking state long enough to be drawn.
    script.write({ CompanionScript::command({ u"--json"_s, u"list"_s },
                                            { CompanionScript::step("sleepMs", 1500),
                                              CompanionScript::step("stdout", u"[]"_s) }) });
    auto *pane = new ServiceConnectionView(home.path(), services());
    CapturedLibraryPiece window(pane);
    ASSERT_TRUE(capture.capture(window, window.fittingSize(520), u"service-connection-idle"_s));

    EXPECT_TRUE(walksInOrder(window, { u"API URL"_s, u"API key"_s, u"Test Connection"_s }))
        << "Save Connection waits for a URL";
    EXPECT_EQ(auditAccessibility(window).join(u'\n').toStdString(), "");

    // The fields are found by their order in the pane, the URL first and the key second, so a line
    // edit added before them would break these two lines.
    pane->findChildren<QLineEdit *>()[0]->setText(u"https://api.example.test"_s);
    pane->findChildren<QLineEdit *>()[1]->setText(u"typed-key"_s);
    EXPECT_TRUE(walksInOrder(window, { u"API URL"_s, u"API key"_s, u"Save Connection"_s, u"Test Connection"_s }));
    // Returns while the check is still under way; the next picture has to be taken before the
    // companion answers.
    pane->testConnection();
    ASSERT_TRUE(capture.capture(window, window.fittingSize(520), u"service-connection-checking"_s));
    // The limit is far above the scripted 1.5 seconds, so that a slow machine does not fail the
    // test.
    ASSERT_TRUE(runUntil([&] { return !pane->isChecking(); }, 30s));
    ASSERT_TRUE(capture.capture(window, window.fittingSize(520), u"service-connection-connected"_s));
    EXPECT_EQ(auditAccessibility(window).join(u'\n').toStdString(), "");
}

TEST_F(LibraryChromeCapture, TheGlassBackgroundAndTheLogo)
{
    for (const bool reduced : { false, true }) {
        // Starts from the current appearance so that only the transparency setting differs between
        // the two rounds.
        DesktopAppearance appearance = desktop.appearance();
        appearance.reduceTransparency = reduced;
        // Set before the background is built, so that it has the setting from the start.
        desktop.set(appearance);
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 24, 24, 24);
        auto *glass = new RecordingGlassBackground(16, desktop, &window, [] { return true; });
        glass->setMinimumSize(200, 120);
        layout->addWidget(glass);
        EXPECT_EQ(glass->showsGlass(), !reduced);
        // 248 by 168 is the minimum size of 200 by 120 plus a margin of 24 on each side, so the
        // glass starts at (24, 24).
        ASSERT_TRUE(capture.capture(window, QSize(248, 168), reduced ? u"glass-reduced"_s : u"glass"_s));

        // Near the top-left corner, inside the border, the sheen lightens the glass; the reduced
        // backdrop is the window colour alone.
        const QColor inside = capture.dark().pixelColor(36, 36);
        // The sampled point (36, 36) lies 12 pixels inside the glass both ways. It is compared
        // with the dark palette's window colour because it was read from the dark picture.
        const QColor windowColour = productPalette(ColorScheme::dark).color(QPalette::Window);
        if (reduced)
            EXPECT_EQ(inside.rgb(), windowColour.rgb());
        else
            EXPECT_GT(inside.lightness(), windowColour.lightness());
    }

    TavroLogoMark logo(64);
    logo.setAttribute(Qt::WA_DontShowOnScreen);
    EXPECT_EQ(logo.sizeHint(), QSize(64, 64));
    ASSERT_TRUE(capture.capture(logo, QSize(64, 64), u"logo-64"_s));
    // Drawn, and clipped at the corners, where the window shows.
    const QColor lightWindow = productPalette(ColorScheme::light).color(QPalette::Window);
    // (0, 0) lies outside the rounded corner, while (8, 8) is already on the mark; a logo that was
    // not drawn would fail the second check, an unclipped one the first.
    EXPECT_EQ(capture.light().pixelColor(0, 0).rgb(), lightWindow.rgb());
    EXPECT_NE(capture.light().pixelColor(8, 8).rgb(), lightWindow.rgb());
}

} // namespace LibraryChromeCaptureTest
