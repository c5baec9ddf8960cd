// SPDX-License-Identifier: GPL-3.0-or-later
// The "Voice Shortcuts" tab over the store of a temporary home.
#include "SettingsViewFixture.h"

#include <QuorvantisLib/settings/VoiceShortcutsTab.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>

using namespace Qt::StringLiterals;

namespace VoiceShortcutsTabTest {

// Drives the voice shortcuts tab through its widgets and compares the outcome with the store that
// the fixture holds as shortcuts. The helpers find the tab's children by type, and the two line
// edits by position, so they depend on the trigger field coming before the content field. Tests
// bring the tab forward as index 1 and show the view before they look at visibility or size. Data
// is followed both ways: what is typed and added is read back from the store, and what is added to
// the store directly is expected in the list.
class VoiceShortcutsTabView : public SettingsViewTest {
protected:
    VoiceShortcutsTab &tab() { return view().shortcutsTab(); }
    QLineEdit *trigger() { return tab().findChildren<QLineEdit *>()[0]; }
    QLineEdit *content() { return tab().findChildren<QLineEdit *>()[1]; }
    QAbstractButton *add() { return control(u"Add"_s); }
    QListWidget *list() { return tab().findChild<QListWidget *>(); }
    // The stack shows either the list or something else, so any current page other than the list
    // counts as the empty state.
    bool showsEmptyState() { return tab().findChild<QStackedWidget *>()->currentWidget() != list(); }

    QStringList triggers() const
    {
        QStringList stored;
        for (const VoiceShortcut &shortcut : shortcuts.shortcuts())
            stored.append(shortcut.trigger);
        return stored;
    }
};

TEST_F(VoiceShortcutsTabView, AddIsEnabledOnlyWithBothFieldsAndStoresThemAsTyped)
{
    // isVisible() is true only when all ancestors are shown too, so the tab must be current and
    // the view shown before the notice is looked for.
    view().setCurrentIndex(1);
    view().show();
    EXPECT_TRUE(showsEmptyState());
    bool noticeShown = false;
    for (QLabel *label : tab().findChildren<QLabel *>())
        noticeShown |= label->text() == u"No voice shortcuts yet"_s && label->isVisible();
    EXPECT_TRUE(noticeShown);

    struct Row {
        const char *name;
        QString trigger;
        QString content;
        bool enabled;
    };
    // Emptiness decides, not blankness: two spaces as trigger and " x " as content enable Add. The
    // last row leaves both fields filled and Add enabled, so the Return presses below really could
    // add something.
    const Row rows[] = {
        { "neither", {}, {}, false },
        { "triggerOnly", u"sign off"_s, {}, false },
        { "contentOnly", {}, u"Best regards"_s, false },
        { "spacesCount", u"  "_s, u" x "_s, true },
        { "both", u"sign off"_s, u"Best regards"_s, true },
    };
    for (const Row &row : rows) {
        trigger()->setText(row.trigger);
        content()->setText(row.content);
        EXPECT_EQ(add()->isEnabled(), row.enabled) << row.name;
    }

    // Return in either field adds nothing.
    pressKey(trigger(), Qt::Key_Return, u"\r"_s);
    pressKey(content(), Qt::Key_Return, u"\r"_s);
    EXPECT_TRUE(shortcuts.shortcuts().isEmpty());

    // The content field still holds "Best regards" from the last row, so a new trigger alone is
    // enough for the first click.
    trigger()->setText(u" sign off "_s);
    add()->click();
    trigger()->setText(u"address"_s);
    content()->setText(u"  1 Main Street\n"_s);
    add()->click();
    ASSERT_EQ(shortcuts.shortcuts().size(), 2);
    EXPECT_EQ(shortcuts.shortcuts()[0].trigger, u" sign off "_s);
    EXPECT_EQ(shortcuts.shortcuts()[1].content, u"  1 Main Street\n"_s) << "stored untrimmed";
    EXPECT_EQ(view().newTrigger(), QString());
    EXPECT_EQ(view().newContent(), QString());
    EXPECT_FALSE(add()->isEnabled());
    EXPECT_FALSE(showsEmptyState());
    ASSERT_EQ(list()->count(), 2);
    EXPECT_EQ(list()->item(1)->data(Qt::AccessibleTextRole).toString(), u"address"_s) << "the new one is last";
}

TEST_F(VoiceShortcutsTabView, DeletingSeveralRowsRemovesExactlyThoseInOneChange)
{
    for (const QString &name : { u"one"_s, u"two"_s, u"three"_s, u"four"_s })
        shortcuts.add(name, name + u" text"_s);
    view().setCurrentIndex(1);
    view().show();
    int changes = 0;
    // Connected after the four additions, so the count covers the deletion only.
    QObject::connect(&shortcuts, &VoiceShortcuts::changed, [&] { ++changes; });

    // Rows 0 and 2 are not adjacent: removing them one by one without allowing for the shifted
    // index would take a wrong row. "two" and "four" must remain.
    list()->item(0)->setSelected(true);
    list()->item(2)->setSelected(true);
    QAction *remove = list()->actions().value(0);
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->shortcuts().contains(QKeySequence(QKeySequence::Delete)));
    remove->trigger();
    EXPECT_EQ(triggers(), (QStringList { u"two"_s, u"four"_s }));
    EXPECT_EQ(changes, 1) << "one change, saved once";
    // A second store opened on the same home reads what was saved, so equality shows that the
    // deletion reached the file.
    EXPECT_EQ(VoiceShortcuts(home.path()).shortcuts(), shortcuts.shortcuts()) << "the file holds the list";
    ASSERT_EQ(list()->count(), 2);

    list()->selectAll();
    remove->trigger();
    EXPECT_TRUE(shortcuts.shortcuts().isEmpty());
    EXPECT_TRUE(showsEmptyState());
}

TEST_F(VoiceShortcutsTabView, ALongTextShowsOnTwoLinesAndTypedTextSurvivesATabSwitch)
{
    // 45 characters repeated 12 times give 540, more than two lines of the label can hold.
    const QString longText = QString(u"All work and no play makes a dull recording. "_s).repeated(12);
    shortcuts.add(u"long"_s, longText);
    view().setCurrentIndex(1);
    view().show();
    auto *shown = list()->findChild<QLabel *>(u"shortcutContent"_s);
    ASSERT_TRUE(shown);
    EXPECT_LE(shown->height(), 2 * shown->fontMetrics().lineSpacing());
    // heightForWidth() tells what the whole text would need at the current width. Together with
    // the height check above it shows that text is cut in the display, while the store keeps it
    // whole.
    EXPECT_GT(shown->heightForWidth(shown->width()), 2 * shown->fontMetrics().lineSpacing()) << "the text is longer";
    EXPECT_EQ(shortcuts.shortcuts()[0].content, longText);

    trigger()->setText(u"half"_s);
    content()->setText(u"typed"_s);
    view().setCurrentIndex(0);
    view().setCurrentIndex(1);
    EXPECT_EQ(view().newTrigger(), u"half"_s);
    EXPECT_EQ(view().newContent(), u"typed"_s);
}

} // namespace VoiceShortcutsTabTest
