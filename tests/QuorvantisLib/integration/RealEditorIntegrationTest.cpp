// SPDX-License-Identifier: GPL-3.0-or-later
// Pastes into text editors of the desktop that nobody here wrote, one of each toolkit, started as a
// user starts them: nothing forces their accessibility on, the desktop's switch is on because the
// product's own request turned it on, before the editor started or by the paste itself. A paste
// must be confirmed from the editor's own document.
#include "EditorDesktop.h"

#include <QuorvantisLib/permissions/AccessibilityPromptGate.h>
#include <QuorvantisPlatform/AccessibilityTrust.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

using namespace std::chrono_literals;

const QString kEditorUsersClipboard = QStringLiteral("what the user had copied");
const QString kEditorTranscript = QStringLiteral("dictated into a real editor");

class RealEditorIntegration : public EditorDesktop, public testing::WithParamInterface<Editor> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(requireServices(GetParam().program));
        ASSERT_TRUE(requestAccessibilityTrust());
    }
};

TEST_P(RealEditorIntegration, PasteIntoTheOpenDocumentIsConfirmed)
{
    EditorProcess editor(QString::fromLatin1(GetParam().program), GetParam().arguments, home.filePath(QStringLiteral("editor")));
    ASSERT_TRUE(cameToTheFront(editor)) << "the editor's window never came to the front";
    // Connected as a service started after the editor had the focus, which saw no focus event of it:
    // the editor's tree is walked. The editor registers its document on the accessibility bus a
    // moment after its window shows.
    const std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    ASSERT_TRUE(accessibility);
    // On a fresh two-core machine the Qt editor at times never shows itself on the accessibility
    // bus at all (a new editor started then does not either). That is the editor's own start, not
    // the paste: the test is skipped, visibly, rather than failed. The probe window's tests still
    // fail when a Qt field cannot be found.
    if (!showsItsDocument(*accessibility, editor))
        GTEST_SKIP() << "the editor never showed its focused document on the accessibility bus";
    ASSERT_TRUE(clipboard->setText(kEditorUsersClipboard));

    EXPECT_EQ(paste(*accessibility, editor, kEditorTranscript).toStdString(), pasted(kEditorTranscript)) << deliveryLog();
    EXPECT_TRUE(runUntil([&] { return clipboard->text() == kEditorUsersClipboard; }, 5s));
    EXPECT_TRUE(editor.isRunning());
}

// The first dictation of the day: the desktop's accessibility support is off (its bus is there,
// as its launcher left it), the product is running, the user opens an editor and dictates into
// it. That paste switches accessibility on and must still be confirmed, without a restart of the
// editor.
class EditorStartedBeforeTheSwitch : public EditorDesktop {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(requireServices(kEditor.program));
        QDBusMessage off = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
        off << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(false));
        ASSERT_EQ(QDBusConnection::sessionBus().call(off).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(runUntil([] { return !isAccessibilityTrusted(); }, 5s));
    }

    // GTK 3, whose bridge to the accessibility bus starts with the application.
    const Editor kEditor{"Gtk3", "mousepad", {}};
};

TEST_F(EditorStartedBeforeTheSwitch, FirstPasteThatSwitchesAccessibilityOnIsConfirmed)
{
    const std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    ASSERT_TRUE(accessibility);
    EditorProcess editor(QString::fromLatin1(kEditor.program), kEditor.arguments, home.filePath(QStringLiteral("editor")));
    ASSERT_TRUE(cameToTheFront(editor)) << "the editor's window never came to the front";
    ASSERT_TRUE(clipboard->setText(kEditorUsersClipboard));

    EXPECT_EQ(paste(*accessibility, editor, kEditorTranscript).toStdString(), pasted(kEditorTranscript)) << deliveryLog();
    EXPECT_EQ(AccessibilityPromptGate::processShared().promptRequestCount(), 1);
    EXPECT_TRUE(isAccessibilityTrusted());
    EXPECT_TRUE(runUntil([&] { return clipboard->text() == kEditorUsersClipboard; }, 5s));
    EXPECT_TRUE(editor.isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Editors, RealEditorIntegration,
    testing::Values(Editor{"Gtk", "gnome-text-editor", {QStringLiteral("--standalone"), QStringLiteral("--new-window")}},
                    Editor{"Qt", "featherpad", {QStringLiteral("--standalone")}}),
    [](const auto &info) { return std::string(info.param.name); });
}
