// SPDX-License-Identifier: GPL-3.0-or-later
// The recording action menu and its dialogs, drawn for a person to look at in
// <build>/ui-checks/recording-actions.
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/library/RecordingActionMenu.h>
#include <QuorvantisViews/library/RecordingActions.h>
#include <QuorvantisViews/library/RecordingRenameDialog.h>

#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Draws a recording's menu button, its menus and its rename, delete and transcribe-again dialogs
// into image files. Both tests build their widgets over a session in the library scenario, which
// the fixture holds together with the capture target. A menu is popped up, measured, captured and
// hidden again; a dialog is reached as a person would reach it, by triggering the menu action that
// opens it, and is then fetched from the menu object. The image names come from the state strings
// passed to the capture.
class RecordingActionMenuCapture : public DeterministicViewFixture {
protected:
    SessionScenario scenario { QStringLiteral("library") };
    ViewCapture capture { QStringLiteral("recording-actions") };

    // Returns a copy of the matching item. An id that matches nothing gives a default-constructed
    // item rather than a failure, so the ids used in the tests have to exist in the library
    // scenario.
    RecordingItem recording(const QString &id)
    {
        for (const RecordingItem &item : scenario.session().recordings()) {
            if (item.id == id)
                return item;
        }
        return {};
    }

    // The widget as it lays itself out once shown.
    static QSize shownSize(QWidget &widget)
    {
        // The attribute has to be set before show(), otherwise a real window would appear during
        // the test. A menu that has already been popped up is visible and skips this step.
        if (!widget.isVisible()) {
            widget.setAttribute(Qt::WA_DontShowOnScreen);
            widget.show();
        }
        // Queued layout requests are delivered and the layout is activated first, so that the size
        // read below is not a stale one.
        QCoreApplication::sendPostedEvents();
        if (QLayout *layout = widget.layout())
            layout->activate();
        // Takes the larger value in each dimension: a widget of 200x80 with a hint of 240x60 gives
        // 240x80, so neither direction is cut short.
        return widget.size().expandedTo(widget.sizeHint());
    }

    // Opens the menu and chooses `name`.
    static void choose(RecordingActionMenu &menu, const QString &name)
    {
        menu.menu().popup(QPoint());
        // The lookup goes by object name, not by the text shown, and gives null when nothing
        // matches.
        QAction *action = menu.menu().findChild<QAction *>(name);
        menu.menu().hide();
        // A fatal assertion returns from this function alone, and the calling test carries on.
        // That is why the callers check that the dialog exists before they use it.
        ASSERT_NE(action, nullptr) << name.toStdString();
        action->trigger();
    }

    testing::AssertionResult captureOpenMenu(RecordingActionMenu &menu, const QString &state)
    {
        menu.menu().popup(QPoint());
        const testing::AssertionResult result = capture.capture(menu.menu(), shownSize(menu.menu()), state);
        menu.menu().hide();
        return result;
    }
};

TEST_F(RecordingActionMenuCapture, MenusOfAFailedAndACompletedRecording)
{
    RecordingActions failed(scenario.session(), recording(QStringLiteral("recording-3")), false, 28,
                            scenario.viewContext(desktop));
    EXPECT_TRUE(capture.capture(failed, QSize(28, 28), QStringLiteral("button")));
    EXPECT_TRUE(captureOpenMenu(failed.menu(), QStringLiteral("menu-failed")));

    RecordingActions completed(scenario.session(), recording(QStringLiteral("recording-1")), true, 24,
                               scenario.viewContext(desktop));
    EXPECT_TRUE(captureOpenMenu(completed.menu(), QStringLiteral("menu-completed-timestamps")));

    RecordingActionMenu context(scenario.session(), recording(QStringLiteral("recording-1")),
                                RecordingActionMenu::Presentation::context, false, new QLabel(QStringLiteral("Standup notes")));
    EXPECT_TRUE(captureOpenMenu(context, QStringLiteral("context")));
}

TEST_F(RecordingActionMenuCapture, TheDialogs)
{
    RecordingActionMenu menu(scenario.session(), recording(QStringLiteral("recording-1")),
                             RecordingActionMenu::Presentation::context, false, new QLabel(QStringLiteral("Standup notes")));
    choose(menu, QStringLiteral("rename"));
    ASSERT_NE(menu.renameDialog(), nullptr);
    // A name made of spaces alone must leave saving disabled. The assertion that follows stops the
    // test before it could store an image that does not show what its name says.
    menu.renameDialog()->setName(QStringLiteral("   "));
    ASSERT_FALSE(menu.renameDialog()->saveButton().isEnabled());
    EXPECT_TRUE(capture.capture(*menu.renameDialog(), shownSize(*menu.renameDialog()), QStringLiteral("rename-save-disabled")));
    menu.dismiss();

    choose(menu, QStringLiteral("deleteRecording"));
    ASSERT_NE(menu.deleteDialog(), nullptr);
    EXPECT_TRUE(capture.capture(*menu.deleteDialog(), shownSize(*menu.deleteDialog()), QStringLiteral("delete")));
    menu.dismiss();

    // The preference is stored before the menu is built, and a new menu is made for each mode, so
    // the dialog starts from the mode that its image name ends with.
    for (const TranscriptionMode mode : { TranscriptionMode::hosted, TranscriptionMode::local }) {
        ProductPreferences preferences = scenario.session().preferences();
        preferences.mode = mode;
        scenario.session().setPreferences(preferences);
        RecordingActionMenu again(scenario.session(), recording(QStringLiteral("recording-1")),
                                  RecordingActionMenu::Presentation::context, false, new QLabel);
        choose(again, QStringLiteral("transcribeAgain"));
        ASSERT_NE(again.transcribeAgainDialog(), nullptr);
        EXPECT_TRUE(capture.capture(*again.transcribeAgainDialog(), shownSize(*again.transcribeAgainDialog()),
                                    QStringLiteral("transcribe-again-") + toString(mode)));
    }
}
}
