// SPDX-License-Identifier: GPL-3.0-or-later
// The auto-submit rules as the settings show them, over a real session and the scripted driver.
#include <QuorvantisPlatform/linux/DesktopEntryApplications.h>
#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/settings/AutoSubmitRow.h>
#include <QuorvantisViews/settings/AutoSubmitSettingsView.h>
#include <QuorvantisViews/settings/FileDialogApplicationChooser.h>
#include <QuorvantisViews/settings/SettingsPicker.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/RegisteredViews.h>
#include <tests/support/views/SessionScenario.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace AutoSubmitSettingsViewTest {
// The sentence the session puts in errorMessage() when it turns down a preferences change during a
// recording. The refusal test compares it whole, so the two texts have to change together.
const QString kBusy =
    QStringLiteral("Finish recording, retry transcription or the account change before applying new preferences.");

// The widget Tab moves to from `widget`.
QWidget *nextTabStop(QWidget &widget)
{
    // The focus chain is a ring that also holds widgets Tab passes over, such as labels, so each
    // one's policy is tested. Coming back round to `widget` ends the walk with null. Visibility
    // and enabled state are not looked at.
    for (QWidget *next = widget.nextInFocusChain(); next && next != &widget; next = next->nextInFocusChain()) {
        if (next->focusPolicy() & Qt::TabFocus)
            return next;
    }
    return nullptr;
}

// Holds one scripted scenario and the settings view built over its session. A test opens a named
// state, acts through the widgets or the session, calls settle() so that the view catches up, and
// then compares the rows shown with the rules stored.
class AutoSubmitView : public DeterministicViewFixture {
protected:
    // The view over `state`, with `context` in place of the scenario's own when given.
    void open(const QString &state, std::optional<ViewContext> context = std::nullopt)
    {
        // The scenario comes first because the view is built on its session. Meant to be called
        // once per test: a second call would destroy the old scenario while the old view still
        // exists.
        scenario = std::make_unique<SessionScenario>(state);
        // Counts notices, not differences: applying preferences equal to the current ones adds one
        // as well.
        scenario->session().onPreferencesChanged = [this](const ProductPreferences &) { ++applied; };
        // The argument of value_or() is evaluated either way, so the scenario's own context is
        // made even when `context` replaces it.
        view = std::make_unique<AutoSubmitSettingsView>(scenario->session(),
                                                        context.value_or(scenario->viewContext(desktop)));
        view->resize(480, view->sizeHint().height());
        view->show();
    }

    ProductSession &session() { return scenario->session(); }

    // Delivers the events already queued, without waiting and without running timers. What a
    // session change leaves to a queued refresh is visible only after this.
    void settle() { QCoreApplication::sendPostedEvents(); }

    QStringList shownIds() const
    {
        QStringList ids;
        for (AutoSubmitRow *row : view->rows())
            ids.append(row->bundleIdentifier());
        return ids;
    }

    // Throws rather than returning null, so a missing row fails the test with its id instead of
    // crashing on a dereference. After a change to the rules, look the row up again rather than
    // count on the same widget still being there.
    AutoSubmitRow &row(const QString &id) const
    {
        for (AutoSubmitRow *row : view->rows()) {
            if (row->bundleIdentifier() == id)
                return *row;
        }
        throw std::runtime_error("no row for " + id.toStdString());
    }

    // Replaces the whole rule map, so a rule left out of `rules` is removed; of the other
    // preferences only auto-paste is touched. It goes straight to the session, and this takes
    // effect even in the recording state, where the same kind of change made through the view is
    // refused.
    void setRules(const AutoSubmitRules &rules)
    {
        ProductPreferences preferences = session().preferences();
        preferences.autoPaste = true;
        preferences.autoSubmitRules = rules;
        session().setPreferences(preferences);
        settle();
    }

    // Declared before `view` so that it is destroyed after it: the view goes while its session
    // still exists.
    std::unique_ptr<SessionScenario> scenario;
    std::unique_ptr<AutoSubmitSettingsView> view;
    int applied = 0;
};

// findChildren() also returns hidden and nested labels, so the comparison shows that the
// explanation is the only label anywhere in the view.
TEST_F(AutoSubmitView, WithoutRulesTheExplanationADividerAndTheAddButton)
{
    open(QStringLiteral("ready"));
    EXPECT_TRUE(view->rows().isEmpty());
    QStringList texts;
    for (QLabel *label : view->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_EQ(texts, QStringList { AutoSubmitSettingsView::explanation });
    // The check above compares the label with the constant itself; this one pins the wording.
    EXPECT_EQ(AutoSubmitSettingsView::explanation,
              QStringLiteral("After a verified paste, use the submit key you choose for that app. If the field cannot "
                             "be verified or focus changes, the text stays unsent."));
    EXPECT_EQ(view->findChildren<ProductDivider *>().size(), 1);
    EXPECT_EQ(view->addButton().text(), QStringLiteral("Add application\u2026"));
    EXPECT_TRUE(view->addButton().isEnabled());
}

TEST_F(AutoSubmitView, RowsNameTheirApplicationAndItsControls)
{
    open(QStringLiteral("auto-submit"));
    // The rows are sorted by identifier and not by the name shown, which is why the retired
    // application stands between Chat and Terminal.
    EXPECT_EQ(shownIds(), (QStringList { QStringLiteral("com.example.Chat"), QStringLiteral("net.example.Retired"),
                                         QStringLiteral("org.example.Terminal") }));
    const struct {
        const char *id;
        const char *name;
        const char *key;
    } cases[] = {
        { "com.example.Chat", "Chat", "Enter" },
        { "org.example.Terminal", "Terminal", "Ctrl+Enter" },
        // Its entry is gone: the id stands for its name.
        { "net.example.Retired", "net.example.Retired", "Off" },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.id);
        const QString name = QString::fromLatin1(entry.name);
        AutoSubmitRow &shown = row(QString::fromLatin1(entry.id));
        EXPECT_EQ(shown.nameLabel().text(), name);
        EXPECT_EQ(shown.nameLabel().toolTip(), QString::fromLatin1(entry.id));
        EXPECT_EQ(shown.picker().accessibleName(), QStringLiteral("Auto-submit in ") + name);
        EXPECT_EQ(shown.picker().currentText(), QString::fromLatin1(entry.key));
        ASSERT_EQ(shown.picker().count(), 3);
        EXPECT_EQ(shown.picker().itemText(0), QStringLiteral("Off"));
        EXPECT_EQ(shown.picker().itemText(1), QStringLiteral("Enter"));
        EXPECT_EQ(shown.picker().itemText(2), QStringLiteral("Ctrl+Enter"));
        // The stored value differs from the text shown: the item reads Ctrl+Enter while its data
        // is the identifier commandEnter.
        EXPECT_EQ(shown.picker().itemData(2).toString(), QStringLiteral("commandEnter"));
        EXPECT_EQ(shown.removeButton().toolTip(), QStringLiteral("Remove ") + name);
        EXPECT_EQ(shown.removeButton().accessibleName(), QStringLiteral("Remove auto-submit for ") + name);
        EXPECT_TRUE(shown.picker().isEnabled());
    }

    // Names are read again at each refresh: an application removed meanwhile shows its id.
    scenario->installedApplications().names.remove(QStringLiteral("com.example.Chat"));
    // There is no message to clear here. The call serves to make the view refresh without touching
    // the rules.
    session().setErrorMessage(std::nullopt);
    settle();
    EXPECT_EQ(row(QStringLiteral("com.example.Chat")).nameLabel().text(), QStringLiteral("com.example.Chat"));
    EXPECT_EQ(row(QStringLiteral("com.example.Chat")).removeButton().accessibleName(),
              QStringLiteral("Remove auto-submit for com.example.Chat"));
}

// Code-point order puts capitals before small letters: Z is 90 and a is 97, so Zed comes before
// alpha, where a dictionary order would put it last. Then alpha precedes app.b because l (108) is
// less than p (112).
TEST_F(AutoSubmitView, RowsAreInCodePointOrder)
{
    open(QStringLiteral("ready"));
    setRules({ { QStringLiteral("app.c"), ProductSubmitKey::off }, { QStringLiteral("alpha"), ProductSubmitKey::off },
               { QStringLiteral("Zed"), ProductSubmitKey::enter }, { QStringLiteral("app.b"), ProductSubmitKey::off } });
    EXPECT_EQ(shownIds(), (QStringList { QStringLiteral("Zed"), QStringLiteral("alpha"), QStringLiteral("app.b"),
                                         QStringLiteral("app.c") }));
    // A rule added later takes its place in the order, and Tab follows it.
    setRules({ { QStringLiteral("app.c"), ProductSubmitKey::off }, { QStringLiteral("Zed"), ProductSubmitKey::enter },
               { QStringLiteral("app.a"), ProductSubmitKey::off } });
    // The second map drops alpha and app.b and brings in app.a, which has to land between two rows
    // that were there before, not at the end.
    EXPECT_EQ(shownIds(), (QStringList { QStringLiteral("Zed"), QStringLiteral("app.a"), QStringLiteral("app.c") }));
    // A widget created later joins the end of the focus chain by default, so the right place on
    // screen does not prove the right place for Tab. The walk is checked from one row to the next
    // and from the last row to the add button.
    EXPECT_EQ(nextTabStop(row(QStringLiteral("Zed")).removeButton()), &row(QStringLiteral("app.a")).picker());
    EXPECT_EQ(nextTabStop(row(QStringLiteral("app.c")).removeButton()), &view->addButton());
}

// Follows a rule from Off to Enter to gone, checking both the stored map and the row at each step.
// Off is the picker's item 0 and Enter item 1, so one Down key makes the change.
TEST_F(AutoSubmitView, ChoosingAKeyAndRemovingWriteTheRules)
{
    open(QStringLiteral("auto-submit"));
    AutoSubmitRow &retired = row(QStringLiteral("net.example.Retired"));

    // Down on the closed picker chooses the next key, as a person does.
    QTest::keyClick(&retired.picker(), Qt::Key_Down);
    settle();
    EXPECT_EQ(session().preferences().autoSubmitRules.value(QStringLiteral("net.example.Retired")), ProductSubmitKey::enter);
    EXPECT_EQ(row(QStringLiteral("net.example.Retired")).picker().currentText(), QStringLiteral("Enter"));

    // Looked up afresh, not through `retired`, since the rules have changed since that reference
    // was taken.
    row(QStringLiteral("net.example.Retired")).removeButton().click();
    settle();
    EXPECT_FALSE(session().preferences().autoSubmitRules.contains(QStringLiteral("net.example.Retired")));
    EXPECT_EQ(shownIds(), (QStringList { QStringLiteral("com.example.Chat"), QStringLiteral("org.example.Terminal") }));
    EXPECT_EQ(session().errorMessage(), std::nullopt);
}

// The rule is seeded through the session, then changed and removed through the row while a
// recording is under way. Both attempts must leave the stored rule alone and put the row back in
// line with it.
TEST_F(AutoSubmitView, ARefusedChangeShowsTheSessionsSentenceAndTheStoredRule)
{
    open(QStringLiteral("recording"));
    setRules({ { QStringLiteral("com.example.Chat"), ProductSubmitKey::enter } });
    AutoSubmitRow &chat = row(QStringLiteral("com.example.Chat"));

    // Up moves the picker itself from Enter to Off before the session has its say. The refusal is
    // readable at once, but the picker returns to Enter only with the refresh that settle()
    // delivers.
    QTest::keyClick(&chat.picker(), Qt::Key_Up);
    EXPECT_EQ(session().errorMessage(), kBusy);
    settle();
    EXPECT_EQ(chat.picker().currentText(), QStringLiteral("Enter"));

    // Cleared so that the next check can only be met by the removal's own refusal, not by the
    // message left from the key.
    session().setErrorMessage(std::nullopt);
    chat.removeButton().click();
    EXPECT_EQ(session().errorMessage(), kBusy);
    settle();
    EXPECT_EQ(shownIds(), QStringList { QStringLiteral("com.example.Chat") });
    EXPECT_EQ(session().preferences().autoSubmitRules.value(QStringLiteral("com.example.Chat")), ProductSubmitKey::enter);
}

// The state opens with 64 rules, where adding is disabled; removing the last row leaves 63 and
// enables it again without reopening the view.
TEST_F(AutoSubmitView, AtTheMostRulesAddingIsDisabledUntilOneGoes)
{
    open(QStringLiteral("auto-submit-64"));
    ASSERT_EQ(view->rows().size(), 64);
    EXPECT_FALSE(view->addButton().isEnabled());
    view->rows().back()->removeButton().click();
    settle();
    EXPECT_EQ(view->rows().size(), 63);
    EXPECT_TRUE(view->addButton().isEnabled());
}

TEST_F(AutoSubmitView, TheSettingsControlsAreNamedAndWalkedInReadingOrder)
{
    // Uses a scenario of its own instead of open(), because the whole controls page is under test
    // and not the auto-submit section alone. `host` is declared before `page` so that it outlives
    // it.
    SessionScenario host(QStringLiteral("auto-submit"));
    const std::unique_ptr<QWidget> page =
        makeRegisteredView(QStringLiteral("settings-controls"), host, host.viewContext(desktop));
    ASSERT_NE(page, nullptr);
    page->resize(640, 820);
    EXPECT_EQ(auditAccessibility(*page), QStringList());
    // The walk covers the toggles above the section too, and within each row the picker comes
    // before its remove button.
    EXPECT_TRUE(walksInOrder(*page, { QStringLiteral("Minimize when recording starts"), QStringLiteral("Auto-paste"),
                                      QStringLiteral("Play completion sound"), QStringLiteral("Auto-submit in Chat"),
                                      QStringLiteral("Remove auto-submit for Chat"),
                                      QStringLiteral("Auto-submit in net.example.Retired"),
                                      QStringLiteral("Remove auto-submit for net.example.Retired"),
                                      QStringLiteral("Auto-submit in Terminal"),
                                      QStringLiteral("Remove auto-submit for Terminal"),
                                      QStringLiteral("Add application\u2026") }));
    // The picker reads as a combo box named by its hidden label, its key as the value.
    SettingsPicker *picker = page->findChild<SettingsPicker *>();
    ASSERT_NE(picker, nullptr);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Auto-submit in Chat"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Enter"));
}

// Desktop entries in a temporary applications folder, read by the real reader.
class AutoSubmitAdding : public AutoSubmitView {
protected:
    // Writes two usable applications and three files the view must not accept: a link entry, an
    // entry whose id breaks the rule, and a file that is no desktop entry. The id is the file name
    // without its .desktop ending.
    void SetUp() override
    {
        // Comes before the writes, as opening a file does not create its folder.
        QDir().mkpath(applications());
        write(QStringLiteral("org.example.Editor.desktop"), "[Desktop Entry]\nType=Application\nName=Editor\n");
        write(QStringLiteral("com.example.Chat.desktop"), "[Desktop Entry]\nType=Application\nName=Chat\n");
        write(QStringLiteral("org.example.Site.desktop"), "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
        write(QStringLiteral("foo_bar.desktop"), "[Desktop Entry]\nType=Application\nName=Foo\n");
        write(QStringLiteral("notes.desktop"), "Just some notes.\n");
    }

    QString applications() const { return data.filePath(QStringLiteral("applications")); }

    void write(const QString &name, const QByteArray &content)
    {
        // Closed, and so flushed to disk, when it goes out of scope on return, so the reader finds
        // the full content.
        QFile file(QDir(applications()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    void openWithEntries(const QString &state)
    {
        // The scenario has to exist before its context can be taken and altered, so a first view
        // is built here and then replaced by one that reads the temporary entries. The chooser
        // stays the scenario's scripted one.
        open(state);
        ViewContext context = scenario->viewContext(desktop);
        context.installedApplications = &entries;
        view = std::make_unique<AutoSubmitSettingsView>(session(), context);
        // Starts the count afresh, so a test sees only what its own choices apply.
        applied = 0;
    }

    // Adds the answer through the chooser.
    void addChoosing(const std::optional<QString> &file)
    {
        // An empty optional stands for a chooser that was cancelled.
        scenario->applicationChooser().answer = file;
        view->addButton().click();
        // The chooser is asked on a later turn, and its answer shown on the next.
        settle();
        settle();
    }

    // Declared before `entries`, whose initializer calls applications() and so reads this folder's
    // path.
    TemporaryHome data;
    DesktopEntryApplications entries { { applications() } };
};

// A chosen file becomes a rule keyed by its id. Editor has none yet and gets Off; Chat already has
// Enter, and choosing it again must not reset that to Off.
TEST_F(AutoSubmitAdding, ANewApplicationComesWithOffAndAKnownOneKeepsItsKey)
{
    openWithEntries(QStringLiteral("auto-submit"));
    addChoosing(QDir(applications()).filePath(QStringLiteral("org.example.Editor.desktop")));
    EXPECT_EQ(scenario->applicationChooser().asked, 1);
    EXPECT_EQ(session().preferences().autoSubmitRules.value(QStringLiteral("org.example.Editor")), ProductSubmitKey::off);
    EXPECT_EQ(row(QStringLiteral("org.example.Editor")).nameLabel().text(), QStringLiteral("Editor"));
    EXPECT_EQ(row(QStringLiteral("org.example.Editor")).picker().currentText(), QStringLiteral("Off"));
    EXPECT_EQ(applied, 1);

    const AutoSubmitRules before = session().preferences().autoSubmitRules;
    addChoosing(QDir(applications()).filePath(QStringLiteral("com.example.Chat.desktop")));
    EXPECT_EQ(session().preferences().autoSubmitRules, before);
    EXPECT_EQ(before.value(QStringLiteral("com.example.Chat")), ProductSubmitKey::enter);
    // The unchanged document is applied once more.
    EXPECT_EQ(applied, 2);
}

// Covers each way a choice can fail, from no answer to a file that does not exist. The foo_bar
// entry is well formed and named, so it is its id alone that rules it out.
TEST_F(AutoSubmitAdding, AnUnusableChoiceChangesNothingAndSaysNothing)
{
    openWithEntries(QStringLiteral("auto-submit"));
    const AutoSubmitRules before = session().preferences().autoSubmitRules;
    const struct {
        const char *name;
        std::optional<QString> file;
    } cases[] = {
        { "cancelled", std::nullopt },
        { "not a desktop entry", QDir(applications()).filePath(QStringLiteral("notes.desktop")) },
        { "a link entry", QDir(applications()).filePath(QStringLiteral("org.example.Site.desktop")) },
        { "an id failing the rule", QDir(applications()).filePath(QStringLiteral("foo_bar.desktop")) },
        { "missing", QDir(applications()).filePath(QStringLiteral("missing.desktop")) },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        addChoosing(entry.file);
        EXPECT_EQ(session().preferences().autoSubmitRules, before);
        EXPECT_EQ(session().errorMessage(), std::nullopt);
        // Stronger than comparing the rules: applying an unchanged document would count too, so
        // zero means that the session was not asked to apply anything.
        EXPECT_EQ(applied, 0);
    }
}

// Runs the real file dialog in place of the scripted chooser. A timer finds the dialog once it is
// up, notes its label, filter and folder, picks the Editor entry and accepts; the rule must then
// arrive as it does from a scripted answer.
TEST_F(AutoSubmitAdding, TheFileDialogOffersDesktopEntriesFromTheApplicationsFolder)
{
    const QByteArray previous = qgetenv("XDG_DATA_DIRS");
    // The temporary folder is listed first so that its applications folder is the one the dialog
    // opens in. It has to be set before the dialog is asked for.
    qputenv("XDG_DATA_DIRS", data.path().toUtf8() + ":/usr/share");
    openWithEntries(QStringLiteral("ready"));
    FileDialogApplicationChooser chooser;
    ViewContext context = scenario->viewContext(desktop);
    context.installedApplications = &entries;
    context.applicationChooser = &chooser;
    view = std::make_unique<AutoSubmitSettingsView>(session(), context);
    view->show();

    QFileDialog *seen = nullptr;
    QString accept;
    QStringList filters;
    QString folder;
    // One look every 10 ms makes 500 looks about five seconds, which leaves the clean-up below
    // time to work before the ten-second limit of the wait.
    int looks = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        ++looks;
        // A dialog that never shows, or one that does not take the choice, must not hold the test:
        // whatever is modal is closed, a message box over the dialog included.
        if (looks > 500) {
            // Closes one modal window per tick: a message box on top goes first, and the dialog
            // under it on a later tick.
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
            return;
        }
        // Keeps the choice from being made twice, as the timer goes on firing after the dialog was
        // accepted.
        if (seen)
            return;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(window);
            if (!dialog || !dialog->isVisible() || dialog->windowTitle() != FileDialogApplicationChooser::title)
                continue;
            // The label, filters and folder are copied now because the dialog may be gone once
            // accepted. Afterwards `seen` is only tested for null, not dereferenced.
            seen = dialog;
            accept = dialog->labelText(QFileDialog::Accept);
            filters = dialog->nameFilters();
            folder = dialog->directory().absolutePath();
            // The file name field takes a chosen file only while it does not hold the keyboard
            // focus, which it gets once the dialog is active.
            if (QWidget *focused = dialog->focusWidget())
                focused->clearFocus();
            dialog->selectFile(QDir(applications()).filePath(QStringLiteral("org.example.Editor.desktop")));
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so the file dialog's own handling of the choice still runs.
            static_cast<QDialog *>(dialog)->accept();
            return;
        }
    });
    look.start(10);
    view->addApplication();
    // The dialog opens on a later turn.
    runUntil([&] { return seen && !QApplication::activeModalWidget(); }, std::chrono::seconds(10));
    // Stopped, and the environment put back, before the assertion below: a failed ASSERT returns
    // at once and would leave the changed variable to later tests.
    look.stop();
    qputenv("XDG_DATA_DIRS", previous);

    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(accept, QStringLiteral("Add application"));
    EXPECT_EQ(filters, QStringList { QStringLiteral("*.desktop") });
    EXPECT_EQ(folder, QDir(applications()).absolutePath());
    EXPECT_EQ(session().preferences().autoSubmitRules.value(QStringLiteral("org.example.Editor")), ProductSubmitKey::off);
}
}
