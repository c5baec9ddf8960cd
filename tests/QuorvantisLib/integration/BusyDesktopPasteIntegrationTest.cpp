// SPDX-License-Identifier: GPL-3.0-or-later
// Pastes into real editors while the machine is busy: one and a half spinning processes per core,
// on top of whatever else it runs. The editors then answer their accessibility late, and walking
// their trees takes hundreds of milliseconds; a paste that arrived must still be confirmed (nearly
// always), and one that did not arrive must never be.
#include "EditorDesktop.h"

#include <QuorvantisPlatform/AccessibilityTrust.h>

#include <tests/support/BusyProcesses.h>

namespace {

using namespace std::chrono_literals;

constexpr int kPastes = 10;
constexpr int kConfirmedAtLeast = 9;
constexpr int kSwallowedPastes = 3;
// Longer than the test may last (its ctest bound); the processes are killed at its end anyway.
constexpr std::chrono::seconds kLoadLifetime{300};

// A paste shortcut the desktop swallowed: reported typed, never typed.
class SwallowedKeystrokes final : public KeystrokePoster {
public:
    bool postPaste() override { return true; }
    bool postReturn(bool) override { return true; }
};

class BusyDesktopPaste : public EditorDesktop, public testing::WithParamInterface<Editor> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(requireServices(GetParam().program));
        ASSERT_TRUE(requestAccessibilityTrust());
    }
};

TEST_P(BusyDesktopPaste, PastesThatArrivedAreConfirmedAndNoneThatDidNot)
{
    EditorProcess editor(QString::fromLatin1(GetParam().program), GetParam().arguments,
                         home.filePath(QStringLiteral("editor")));
    ASSERT_TRUE(cameToTheFront(editor)) << "the editor's window never came to the front";
    const std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    ASSERT_TRUE(accessibility);
    ASSERT_TRUE(showsItsDocument(*accessibility, editor)) << "the editor never showed its document";

    const BusyProcesses load(BusyProcesses::perCore(1.5), kLoadLifetime);
    ASSERT_GT(load.count(), 0);
    int confirmed = 0;
    std::string unconfirmed;
    for (int run = 1; run <= kPastes; ++run) {
        // Each run's text appears in no other run's.
        const QString text = QStringLiteral("paste number %1 arrived.").arg(run);
        const QString status = paste(*accessibility, editor, text);
        if (status.toStdString() == pasted(text))
            ++confirmed;
        else
            unconfirmed += "run " + std::to_string(run) + ": " + status.toStdString() + '\n';
    }
    SwallowedKeystrokes swallowed;
    for (int run = 1; run <= kSwallowedPastes; ++run) {
        const QString text = QStringLiteral("swallowed paste %1.").arg(run);
        EXPECT_NE(paste(*accessibility, editor, text, &swallowed).toStdString(), pasted(text))
            << "a paste that never reached the editor was reported pasted";
    }
    EXPECT_GE(confirmed, kConfirmedAtLeast) << "with " << load.count() << " busy processes:\n"
                                            << unconfirmed << deliveryLog();
    EXPECT_TRUE(editor.isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Editors, BusyDesktopPaste,
    testing::Values(Editor{"Gtk4", "gnome-text-editor", {QStringLiteral("--standalone"), QStringLiteral("--new-window")}},
                    Editor{"Gtk3", "mousepad", {}}),
    [](const auto &info) { return std::string(info.param.name); });
}
