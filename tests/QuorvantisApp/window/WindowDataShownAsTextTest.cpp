// SPDX-License-Identifier: GPL-3.0-or-later
// The application's own window, its toolbar, the compact recorder, the tray's menu and whatever
// else is open, in every arrangement the preview has and on every page, with every text that
// comes from data set to markup around an image whose source is a FIFO: every label and tooltip
// shows the data as it stands, and nothing opens the FIFO. A rich text that loaded the image
// would hold the main thread for good; the trap lets such a reader through and counts it, so the
// test ends either way.
#include <QuorvantisApp/preview/FixtureStates.h>
#include <QuorvantisViews/library/PasteHistoryPage.h>
#include <QuorvantisViews/library/PasteTextButton.h>

#include <tests/QuorvantisApp/TestLaunch.h>
#include <tests/support/FifoTrap.h>
#include <tests/support/views/DeterministicViews.h>
#include <tests/support/views/ShownText.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace WindowDataShownAsTextTest {

const QString kMarker = u"Zq"_s;
const QString kMarkup = u"<b>Zq</b>"_s;
// An application the preview's paste history names by id.
const QString kApplicationID = u"org.gnome.Notes"_s;

// Every field of the session's state that holds data, and how data gets there: as the driver
// reports it, as the account and the notices arrive, as the desktop names an application, as the
// preferences and the local setup describe files.
struct DataField {
    const char *name;
    std::function<void(TestLaunch &, const QString &data)> set;
};

void report(TestLaunch &launch, const DriverEvent &event)
{
    launch.delegate->launchDriver()->onEvent()(event);
}

const DataField kFields[] = {
    { "recording titles and transcripts",
      [](TestLaunch &launch, const QString &data) {
          QList<RecordingItem> recordings = launch.session().recordings();
          for (RecordingItem &recording : recordings) {
              recording.title = data;
              recording.rawText = data;
              recording.previousTranscripts = QStringList { data };
              for (TranscriptSegment &segment : recording.segments)
                  segment.text = data;
          }
          report(launch, DriverEvent::library(recordings));
      } },
    { "paste receipts",
      [](TestLaunch &launch, const QString &data) {
          QList<PasteReceipt> receipts = launch.session().pasteReceipts();
          for (PasteReceipt &receipt : receipts) {
              receipt.destination = data;
              receipt.context = data;
              receipt.text = data;
          }
          report(launch, DriverEvent::pasteHistory(receipts));
      } },
    { "recorder status, microphone and live text",
      [](TestLaunch &launch, const QString &data) {
          SessionSnapshot snapshot = launch.session().snapshot();
          snapshot.statusDetail = data;
          snapshot.microphoneName = data;
          if (!snapshot.liveText.isEmpty())
              snapshot.liveText = data;
          report(launch, DriverEvent::snapshot(snapshot));
      } },
    { "account name and address",
      [](TestLaunch &launch, const QString &data) {
          ProductAccount account = launch.session().account();
          account.name = data;
          account.email = data;
          launch.session().setAccount(account);
      } },
    { "error and notice",
      [](TestLaunch &launch, const QString &data) {
          launch.session().setErrorMessage(data);
          launch.session().setNotice(data);
      } },
    { "application name",
      [](TestLaunch &launch, const QString &data) { launch.installedApplications.names.insert(kApplicationID, data); } },
    { "local setup and files",
      [](TestLaunch &launch, const QString &data) {
          launch.session().localSetupDescription = [data](const ProductPreferences &) { return data; };
          launch.session().updatePreferences([](ProductPreferences &preferences) {
              preferences.localModelPath = u"/models/"_s + kMarkup + u".bin"_s;
              preferences.localExecutablePath = u"/runtimes/"_s + kMarkup;
              preferences.autoPaste = true;
              preferences.autoSubmitRules.insert(kApplicationID, ProductSubmitKey::enter);
          });
      } },
};

class WindowDataShownAsText : public testing::Test {
protected:
    void SetUp() override
    {
        launch.finishLaunching();
        ASSERT_NE(launch.delegate->window(), nullptr);
    }

    // Lays out and paints every window: what would load an image has loaded it.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            launch.scheduler.runPending();
            deliverPostedEvents();
        }
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->grab();
        }
    }

    void setData()
    {
        for (const DataField &field : kFields) {
            SCOPED_TRACE(field.name);
            field.set(launch, data);
        }
        settle();
    }

    // The texts of every window and menu that read the data as markup, with where they showed.
    void look(const QString &where)
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->windowType() == Qt::ToolTip)
                continue;
            for (const QString &problem : textsReadingMarkup(*window, kMarker, kMarkup))
                found.append(where + u": "_s + problem);
        }
    }

    // The toolkit as the shell starts it, before any window.
    FakeDesktopSettings desktop;
    const std::unique_ptr<ApplicationPalette> palette = startDeterministicViews(desktop);
    FifoTrap trap;
    // Markup, then an image that would open the FIFO.
    const QString data = kMarkup + u"<img src=\"%1\"> x"_s.arg(trap.path());
    TestLaunch launch { { u"--preview"_s } };
    QStringList found;
};

TEST_F(WindowDataShownAsText, EveryArrangementAndPageShowsItsDataAsText)
{
    const QStringList states = fixtureStateNames();
    ASSERT_GE(states.size(), 19);
    int titled = 0;
    for (const QString &state : states) {
        // Compact mode stays for the arrangements after its own: the window comes back for each.
        launch.session().setCompact(false);
        launch.delegate->configureState(state, launch.delegate->launchDriver());
        settle();
        setData();
        look(u"state "_s + state);
        // The toolbar's title, whenever a transcript is open: laid out and shown as it stands.
        if (launch.session().selectedRecording()) {
            const QLabel *title = launch.delegate->recordingTitle();
            ASSERT_NE(title, nullptr) << state.toStdString();
            EXPECT_EQ(shownText(*title), data) << state.toStdString();
            EXPECT_GT(title->minimumSizeHint().height(), 0);
            ++titled;
        }
    }
    EXPECT_GE(titled, 4) << "the transcript arrangements show the toolbar's title";

    launch.delegate->configureState(u"ready"_s, launch.delegate->launchDriver());
    for (const SettingsPage pane : SettingsPage::allCases()) {
        launch.session().openSettings(pane);
        settle();
        look(u"settings "_s + pane.rawValue());
    }

    launch.session().setPage(ProductPage::history);
    setData();
    auto *pasted = launch.delegate->window()->findChild<PasteTextButton *>();
    ASSERT_NE(pasted, nullptr);
    pasted->click();
    settle();
    ASSERT_NE(launch.delegate->window()->findChild<PasteHistoryPage *>()->details(), nullptr);
    look(u"paste receipt details"_s);

    EXPECT_EQ(found.join(u'\n').toStdString(), "");
    EXPECT_FALSE(trap.opened()) << "a rich text opened the image's file";
}

}
