// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of the main window that comes from data (a title, a transcript, a destination, an
// account, a file name, an error) shows as it stands: markup in it is text, and an image in it is
// never loaded. The data holds `<b>Zq</b>` and an image whose source is a FIFO, which would hold
// the main thread for good if a rich text opened it; the trap lets such a reader through and
// counts it, so that every test here ends.
#include <QuorvantisViews/library/PasteHistoryPage.h>
#include <QuorvantisViews/library/PasteTextButton.h>
#include <QuorvantisViews/window/ProductRootView.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/FifoTrap.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ShownText.h>

#include <QApplication>
#include <QLabel>

namespace DataShownAsTextTest {

class DataShownAsTextTest : public DeterministicViewFixture {
protected:
    const QString marker = QStringLiteral("Zq");
    const QString markup = QStringLiteral("<b>Zq</b>");
    FifoTrap trap;
    // Markup, then an image that would open the FIFO.
    const QString data = markup + QStringLiteral("<img src=\"%1\">").arg(trap.path());
    SessionScenario scenario { QStringLiteral("ready") };

    void SetUp() override
    {
        ProductSession &session = scenario.session();
        session.setAccount(ProductAccount {
            .id = QStringLiteral("account-1"), .name = data, .email = data, .isSignedIn = true });
        RecordingItem recording;
        recording.id = QStringLiteral("recording-1");
        recording.title = data;
        recording.createdAt = ReferenceDate::fromDateTime(scenario.scheduler().clock().currentDateTime());
        recording.duration = 42;
        recording.isSaved = true;
        recording.segments = { TranscriptSegment { QUuid::createUuid(), 0, data } };
        scenario.driver().sendEvent(DriverEvent::library({ recording }));
        scenario.driver().sendEvent(DriverEvent::pasteHistory({ PasteReceipt {
            .id = QStringLiteral("paste-1"),
            .recordingID = recording.id,
            .destination = data,
            .bundleIdentifier = data,
            .context = data,
            .text = data,
            .createdAt = recording.createdAt,
            .delivery = PasteDelivery::failed,
        } }));
        SessionSnapshot failed { .phase = RecordingPhase::failed };
        failed.statusDetail = data;
        failed.microphoneName = data;
        scenario.driver().sendEvent(DriverEvent::snapshot(failed));
        session.localSetupDescription = [this](const ProductPreferences &) { return data; };
        scenario.installedApplications().names.insert(QStringLiteral("org.example.Editor"), data);
        session.updatePreferences([this](ProductPreferences &preferences) {
            preferences.localModelPath = QStringLiteral("/models/") + markup + QStringLiteral(".bin");
            preferences.localExecutablePath = QStringLiteral("/runtimes/") + markup;
            preferences.autoPaste = true;
            preferences.autoSubmitRules.insert(QStringLiteral("org.example.Editor"), ProductSubmitKey::enter);
        });
        session.setErrorMessage(data);
        session.setNotice(data);
        ASSERT_TRUE(scenario.advanceUntil([&] {
            return session.recordings().size() == 1 && session.pasteReceipts().size() == 1;
        }));
        root = std::make_unique<ProductRootView>(session, scenario.viewContext(desktop));
        root->resize(1000, 640);
        root->show();
        settle();
    }

    void settle()
    {
        scenario.advanceUntil([] { return true; });
        // Laid out and painted: what loads its resources has loaded them.
        root->grab();
    }

    void show(const ProductPage &page)
    {
        scenario.session().setPage(page);
        settle();
    }

    // The texts of the window that read the data as markup, with the page they are on.
    QStringList problems(const QString &where)
    {
        QStringList found;
        for (const QString &problem : textsReadingMarkup(*root, marker, markup))
            found.append(where + QStringLiteral(": ") + problem);
        return found;
    }

    // The labels and tooltips of the window that show the data literally.
    QStringList literalTexts()
    {
        QStringList texts;
        for (QLabel *label : root->findChildren<QLabel *>()) {
            if (shownText(*label).contains(data))
                texts.append(shownText(*label));
        }
        for (QWidget *widget : root->findChildren<QWidget *>()) {
            if (widget->toolTip().contains(data))
                texts.append(QStringLiteral("tooltip: ") + shownToolTip(*widget));
        }
        return texts;
    }

    std::unique_ptr<ProductRootView> root;
};

// Every page, every settings pane and the profile card, as a person goes round them.
TEST_F(DataShownAsTextTest, NoPageReadsMarkupInItsDataNorOpensAFileItNames)
{
    QStringList found;
    const QList<std::pair<QString, ProductPage>> pages {
        { QStringLiteral("recorder"), ProductPage(ProductPage::recorder) },
        { QStringLiteral("library"), ProductPage(ProductPage::library) },
        { QStringLiteral("paste history"), ProductPage(ProductPage::history) },
        { QStringLiteral("transcript"), ProductPage::transcriptOf(QStringLiteral("recording-1")) },
        { QStringLiteral("help"), ProductPage(ProductPage::help) },
    };
    for (const auto &[name, page] : pages) {
        show(page);
        found += problems(name);
    }
    for (const SettingsPage pane : SettingsPage::allCases()) {
        scenario.session().openSettings(pane);
        settle();
        found += problems(QStringLiteral("settings ") + pane.rawValue());
    }
    scenario.session().updatePreferences([](ProductPreferences &preferences) { preferences.mode = TranscriptionMode::hosted; });
    scenario.session().openSettings(SettingsPage::transcription);
    settle();
    found += problems(QStringLiteral("hosted transcription settings"));

    show(ProductPage(ProductPage::history));
    root->findChild<PasteTextButton *>()->click();
    settle();
    ASSERT_NE(root->findChild<PasteHistoryPage *>()->details(), nullptr);
    found += problems(QStringLiteral("paste receipt details"));

    show(ProductPage(ProductPage::library));
    scenario.session().setProfilePresented(true);
    settle();
    found += problems(QStringLiteral("profile card"));

    EXPECT_EQ(found.join(u'\n').toStdString(), "");
    EXPECT_FALSE(trap.opened());
}

// The places the data is known to reach show it whole, as it stands.
TEST_F(DataShownAsTextTest, DataLabelsAndTheirTooltipsShowTheDataLiterally)
{
    using testing::Contains;
    using testing::HasSubstr;
    const auto literal = [this] {
        std::vector<std::string> texts;
        for (const QString &text : literalTexts())
            texts.push_back(text.toStdString());
        return texts;
    };
    const std::string shown = data.toStdString();

    show(ProductPage(ProductPage::history));
    // The destination, its help with the context, and the pasted text's row.
    EXPECT_THAT(literal(), Contains(shown));
    EXPECT_THAT(literal(), Contains("tooltip: " + shown + " \u2014 " + shown));

    show(ProductPage::transcriptOf(QStringLiteral("recording-1")));
    // The footer's latest paste, the segment, and the notice area's error.
    EXPECT_THAT(literal(), Contains(HasSubstr("Paste failed in " + shown)));
    EXPECT_THAT(literal(), Contains(shown));

    scenario.session().setProfilePresented(true);
    settle();
    // The account's name on the profile card.
    EXPECT_THAT(literal(), Contains(shown));

    EXPECT_FALSE(trap.opened());
}

}
