// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/help/HelpSection.h>
#include <QuorvantisViews/help/HelpText.h>
#include <QuorvantisViews/help/ProductHelpPage.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/RegisteredViews.h>
#include <tests/support/views/SessionScenario.h>

#include <QAbstractButton>
#include <QJsonArray>
#include <QScrollArea>
#include <QTest>

namespace {
// Builds the help page as a registered view over a prepared session, then checks its wording, its
// layout, its keyboard order and where its buttons lead. Tests that need the page call open first,
// which fills the page and help pointers the other steps read. Wording and geometry are then read
// from the widget tree, while the effect of a button press is read from the state the scenario
// publishes. Expected values sit in tables whose row order is the page order. Link building and
// paragraph sizing are checked on objects of their own, without opening a page.
const QString kSupportMail = QStringLiteral("mailto:feedback@quorvantis.test?subject=Quorvantis%20feedback");
const QString kRepositoryPage = QStringLiteral("https://quorvantis.test/source");

class ProductHelpPageTest : public DeterministicViewFixture {
protected:
    // Uses the scenario's default context; a test that needs other build options changes a context
    // first and passes it to the overload below.
    void open(QSize size) { open(size, scenario.viewContext(desktop)); }

    void open(QSize size, const ViewContext &context)
    {
        // Assigning here destroys the page of an earlier call, so a test may open several in a
        // loop, but widget pointers taken from the previous page are dead afterwards.
        page = makeRegisteredView(QStringLiteral("help"), scenario, context);
        page->resize(size);
        page->show();
        // Delivers events queued by the resize and show, such as layout requests, so that geometry
        // read right after open is already settled.
        QCoreApplication::sendPostedEvents();
        // An unchecked cast: it holds only while the view registered as "help" is a
        // ProductHelpPage. The pointer does not own the page and is renewed with each open.
        help = static_cast<ProductHelpPage *>(page.get());
    }

    // Finds a button anywhere in the page by exact accessible name and returns the first match. It
    // returns a reference, so a missing name throws, which fails the test with that name in the
    // message. Call open beforehand.
    QAbstractButton &button(const QString &name)
    {
        for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
            if (accessibleName(*button) == name)
                return *button;
        }
        throw std::runtime_error("no button named " + name.toStdString());
    }

    // Declared before page, so it is destroyed after it: the page never outlives the session it
    // was built on.
    SessionScenario scenario { QStringLiteral("ready") };
    std::unique_ptr<QWidget> page;
    ProductHelpPage *help = nullptr;
};

// What one section should show. The lists are compared whole, so a missing, extra or reordered
// text or button fails.
struct HelpSectionCase {
    QString title;
    QString symbol;
    QStringList texts;
    QStringList buttons;
};

// The texts of every HelpText of the page, in order.
QStringList helpTexts(const QWidget &page)
{
    // The search is recursive and follows child order, which is what lets a test refer to a
    // paragraph by its index across sections.
    QStringList texts;
    for (const HelpText *text : page.findChildren<HelpText *>())
        texts.append(text->plainText());
    return texts;
}

TEST_F(ProductHelpPageTest, ShowsTheFourSectionsWithTheirTextsAndButtons)
{
    const HelpSectionCase expected[] = {
        { QStringLiteral("Record and keep working"),
          QStringLiteral("mic"),
          { QStringLiteral("Use the microphone button to start. Pause when you need a break, then stop to finish your "
                           "transcript. The compact bar keeps these controls available while you work in another app."),
            QStringLiteral("Library shows where each new recording was captured. Paste history shows the computer that "
                           "pasted it. Hosted history keeps that source computer when you view it on another computer. "
                           "Older entries may show Unknown computer.") },
          { QStringLiteral("Recording settings") } },
        { QStringLiteral("Choose how to transcribe"),
          QStringLiteral("waveform"),
          { QStringLiteral("Create your free account with Google or email and password first. For local transcription, "
                           "choose Free local in Transcription settings. Download Fast or Balanced and wait for Selected, "
                           "then record offline. No card is required; local audio and transcripts stay on this computer. "
                           "Install whisper.cpp\u2019s whisper-cli, then choose it with Choose custom runtime\u2026 in "
                           "Advanced."),
            QStringLiteral("If a selected model is missing or damaged, finish recording and choose Repair. You need an "
                           "internet connection for Download or Repair; your recordings are kept."),
            QStringLiteral("Hosted mode supports Google or email and password, and streams audio to your account\u2019s "
                           "transcription provider.") },
          { QStringLiteral("Transcription settings") } },
        { QStringLiteral("Paste into another app"),
          QStringLiteral("clipboard"),
          { QStringLiteral("Turn on Auto-paste in General settings and turn on Accessibility access there. Open your "
                           "destination before recording. Paste history shows the destination and whether delivery was "
                           "confirmed."),
            QStringLiteral("Optional auto-submit is off by default. Enable it only for apps where you want a submit key "
                           "requested after a confirmed paste. A submit-key status records only the key request; it does "
                           "not confirm that the destination accepted or sent your message.") },
          { QStringLiteral("Set up Auto-paste"), QStringLiteral("View paste history") } },
        { QStringLiteral("Feedback"),
          QStringLiteral("bubble.left"),
          { QStringLiteral("Report a problem or suggest an improvement at feedback@quorvantis.test. Your email app opens "
                           "with a draft for you to review and send.") },
          { QStringLiteral("Email support"), QStringLiteral("Browse issues & updates") } },
    };
    open(QSize(800, 520));
    const QList<HelpSection *> sections = help->column().findChildren<HelpSection *>();
    // Stops the test on a mismatch, because the loop below uses the section index to read the
    // expected table and would run past its end if the page had more sections.
    ASSERT_EQ(sections.size(), std::size(expected));
    for (qsizetype index = 0; index < sections.size(); ++index) {
        const HelpSection &section = *sections[index];
        const HelpSectionCase &want = expected[index];
        SCOPED_TRACE(want.title.toStdString());
        EXPECT_EQ(section.title().text(), want.title);
        EXPECT_EQ(section.symbol(), want.symbol);
        QStringList texts;
        for (const HelpText *text : section.findChildren<HelpText *>()) {
            texts.append(text->plainText());
            // The accessible name must equal the visible words, so a screen reader gets the plain
            // text and none of the markup. The cast drops the const of the loop variable for a
            // helper that is otherwise given mutable widgets here.
            EXPECT_EQ(accessibleName(*const_cast<HelpText *>(text)), text->plainText()) << "read as it stands";
        }
        EXPECT_EQ(texts, want.texts);
        QStringList buttons;
        for (QAbstractButton *button : section.findChildren<QAbstractButton *>())
            buttons.append(accessibleName(*button));
        EXPECT_EQ(buttons, want.buttons);
    }
    // Reads the title through the property system, so the test depends on the object name and a
    // "text" property rather than on the widget's class.
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("pageTitle"))->property("text").toString(), QStringLiteral("Help & feedback"));
}

// Only a build that ships its recognizer says so, and only there is there one to go back to.
TEST_F(ProductHelpPageTest, SaysTheRuntimeIsIncludedOnlyInABuildThatIncludesOne)
{
    ViewContext context = scenario.viewContext(desktop);
    // Set before open, because the context is handed over when the page is made.
    context.includesLocalRuntime = true;
    open(QSize(800, 520), context);
    const QStringList texts = helpTexts(*page);
    // Guards the two indexes below. The first section holds texts 0 and 1, so 2 is the opening
    // paragraph on transcription and 3 the one about Repair.
    ASSERT_GE(texts.size(), 4);
    // Matching the end also proves that the advice to install whisper-cli is gone: in the default
    // wording that sentence follows "stay on this computer." and closes the paragraph.
    EXPECT_TRUE(texts[2].endsWith(QStringLiteral("stay on this computer. The speech runtime is included."))) << texts[2].toStdString();
    EXPECT_TRUE(texts[3].endsWith(QStringLiteral("If you previously chose a custom runtime, Advanced \u2192 Use included "
                                                 "runtime restores the bundled one.")))
        << texts[3].toStdString();
}

// A link the build was not given is not offered, nor the sentence that leads to it.
TEST_F(ProductHelpPageTest, OffersOnlyTheFeedbackLinksTheBuildHas)
{
    struct Case {
        ProductHelpLinks links;
        QStringList sections;
        QStringList feedbackButtons;
    };
    const QStringList allSections { QStringLiteral("Record and keep working"), QStringLiteral("Choose how to transcribe"),
                                    QStringLiteral("Paste into another app"), QStringLiteral("Feedback") };
    // Covers no link, repository alone and mail alone; both together are covered by the test of
    // the four sections. With no link the whole Feedback section goes, hence mid(0, 3), which
    // keeps the first three titles.
    const Case cases[] = {
        { {}, allSections.mid(0, 3), {} },
        { { .supportAddress = {}, .repositoryPage = QUrl(kRepositoryPage) }, allSections, { QStringLiteral("Browse issues & updates") } },
        { { .supportAddress = QStringLiteral("feedback@quorvantis.test"), .repositoryPage = {} }, allSections, { QStringLiteral("Email support") } },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.feedbackButtons.join(u',').toStdString());
        ViewContext context = scenario.viewContext(desktop);
        context.helpLinks = testCase.links;
        open(QSize(800, 520), context);
        QStringList sections;
        QStringList feedbackButtons;
        for (const HelpSection *section : help->column().findChildren<HelpSection *>()) {
            sections.append(section->title().text());
            // Titles are collected from all sections, but buttons from Feedback alone, since the
            // others do not depend on the links.
            if (section->title().text() != QLatin1String("Feedback"))
                continue;
            for (QAbstractButton *button : section->findChildren<QAbstractButton *>())
                feedbackButtons.append(accessibleName(*button));
        }
        EXPECT_EQ(sections, testCase.sections);
        EXPECT_EQ(feedbackButtons, testCase.feedbackButtons);
        // The sentence follows the mail address, not the section: with the repository alone,
        // Feedback is still there but the count must be 0.
        EXPECT_EQ(helpTexts(*page).filter(QStringLiteral("Report a problem")).size(), testCase.links.supportAddress.isEmpty() ? 0 : 1);
    }
}

// Presses each button from the keyboard and compares three published values: the page, the
// settings pane and the addresses opened. Checking all three for each row also catches a button
// that does something besides its own job.
TEST_F(ProductHelpPageTest, ButtonsOpenTheirPaneOrPageAndLinksHandTheirAddressToTheOpener)
{
    struct Case {
        QString button;
        QString page;
        QString settingsPage;
        QString opened; // empty: nothing opened
    };
    const QString general = SettingsPage(SettingsPage::general).rawValue();
    const QString transcription = SettingsPage(SettingsPage::transcription).rawValue();
    // Each row gives the full state after the press. The link rows expect "recorder" and the
    // general pane, the values set before the press, because opening an address must not navigate.
    const Case cases[] = {
        { QStringLiteral("Recording settings"), QStringLiteral("settings"), general, {} },
        { QStringLiteral("Transcription settings"), QStringLiteral("settings"), transcription, {} },
        { QStringLiteral("Set up Auto-paste"), QStringLiteral("settings"), general, {} },
        { QStringLiteral("View paste history"), QStringLiteral("history"), general, {} },
        { QStringLiteral("Email support"), QStringLiteral("recorder"), general, kSupportMail },
        { QStringLiteral("Browse issues & updates"), QStringLiteral("recorder"), general, kRepositoryPage },
    };
    open(QSize(800, 520));
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.button.toStdString());
        // Puts the session back to the same start and empties the opener's list, so that a row
        // sees the effect of its own press and not that of the row before.
        scenario.session().setPage(ProductPage::recorder);
        scenario.session().setSettingsPage(SettingsPage::general);
        scenario.urlOpener().opened.clear();
        QAbstractButton &pressed = button(testCase.button);
        pressed.setFocus();
        QTest::keyClick(&pressed, Qt::Key_Space);
        const QJsonObject state = scenario.publishedState();
        EXPECT_EQ(state.value(QStringLiteral("page")).toString(), testCase.page);
        EXPECT_EQ(state.value(QStringLiteral("settingsPage")).toString(), testCase.settingsPage);
        // Compares the whole array: a navigation row expects an empty one, and a link row exactly
        // one address, so opening it twice fails too.
        EXPECT_EQ(state.value(QStringLiteral("openedUrls")).toArray(),
                  testCase.opened.isEmpty() ? QJsonArray() : QJsonArray { testCase.opened });
    }
}

TEST(ProductHelpLinks, FormTheMailDraftAndTheBuildsOwnAreValid)
{
    const ProductHelpLinks links { .supportAddress = QStringLiteral("feedback@quorvantis.test"),
                                   .repositoryPage = QUrl(kRepositoryPage) };
    // Encoded, the space in the subject is %20; decoded, two lines below, it is a space again. A
    // mailto URL has no host, so the address is found in its path.
    EXPECT_EQ(links.supportMail().toString(QUrl::FullyEncoded), kSupportMail);
    EXPECT_EQ(links.supportMail().path(), QStringLiteral("feedback@quorvantis.test"));
    EXPECT_EQ(links.supportMail().query(QUrl::FullyDecoded), QStringLiteral("subject=Quorvantis feedback"));

    // The build's own, where it was given them (by default it has none).
    const ProductHelpLinks build = ProductHelpLinks::ofThisBuild();
    if (!build.supportAddress.isEmpty()) {
        EXPECT_TRUE(build.supportMail().isValid());
        EXPECT_EQ(build.supportMail().path(), build.supportAddress);
    }
    if (!build.repositoryPage.isEmpty()) {
        EXPECT_TRUE(build.repositoryPage.isValid());
        EXPECT_EQ(build.repositoryPage.scheme(), QStringLiteral("https"));
        // A URL can be valid and still have no host, so this is checked apart from isValid.
        EXPECT_FALSE(build.repositoryPage.host().isEmpty());
    }
}

TEST_F(ProductHelpPageTest, KeepsTheColumnAtMostItsWidthCentredAndNeverCutsAText)
{
    // The column widget includes its side insets, so its widest size is the text width plus an
    // inset on either side.
    const int padded = ProductHelpPage::maximumColumnWidth + 2 * ProductHelpPage::sideInset;
    for (const QSize size : { QSize(1000, 640), QSize(800, 520), QSize(500, 520) }) {
        SCOPED_TRACE(size.width());
        open(size);
        const QWidget &column = help->column();
        const QWidget &viewport = *page->findChild<QScrollArea *>()->viewport();
        const int available = viewport.width();
        EXPECT_EQ(column.width(), std::min(padded, available));
        // Maps the column's origin into the viewport, because its own geometry is relative to its
        // parent and could not be compared with the viewport's centre.
        const QRect inViewport(column.mapTo(&viewport, QPoint()), column.size());
        // One pixel is allowed because an odd remainder cannot be split evenly. In an 800 px
        // viewport the centre is 399; a 641 px column starting at 80 has its centre at 400.
        EXPECT_LE(std::abs(inViewport.center().x() - viewport.rect().center().x()), 1);
        for (HelpSection *section : column.findChildren<HelpSection *>()) {
            EXPECT_EQ(section->geometry().left(), ProductHelpPage::sideInset);
            EXPECT_EQ(section->width(), column.width() - 2 * ProductHelpPage::sideInset);
        }
        for (QLabel *label : column.findChildren<QLabel *>()) {
            // A label lower than the height its text needs at this width would cut the last line,
            // and a higher one would leave a gap, so the two must be equal.
            EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            EXPECT_EQ(label->width(), column.width() - 2 * ProductHelpPage::sideInset);
        }
    }
}

TEST_F(ProductHelpPageTest, SpacesTheLinesOfItsTextsAndTheSections)
{
    open(QSize(800, 520));
    const HelpText spaced(QStringLiteral("One line"));
    QLabel plain(QStringLiteral("One line"));
    // With the same font on both, the added line spacing is the one difference left. A single line
    // already gets it once.
    plain.setFont(spaced.font());
    EXPECT_EQ(spaced.heightForWidth(400), plain.heightForWidth(400) + HelpText::lineSpacing);
    const QList<HelpSection *> sections = help->column().findChildren<HelpSection *>();
    EXPECT_EQ(sections.front()->geometry().top(), ProductHelpPage::topInset);
    // QRect::bottom() is top + height - 1, hence the extra 1 in these gaps. A section at 10 with
    // height 50 has its bottom at 59; if the next starts at 72, the gap is 72 - 59 - 1 = 12.
    EXPECT_EQ(sections[1]->geometry().top() - sections[0]->geometry().bottom() - 1, ProductHelpPage::sectionSpacing);
    EXPECT_EQ(help->column().height() - sections.back()->geometry().bottom() - 1, ProductHelpPage::bottomInset);

    // Inside a section its items are 12 px apart; a row's two items 16 px.
    const HelpSection &pasting = *sections[2];
    // This section is used because it has two paragraphs and a row of two buttons, so each kind of
    // gap can be measured in it.
    const QList<HelpText *> texts = pasting.findChildren<HelpText *>();
    EXPECT_EQ(texts.front()->geometry().top() - pasting.title().geometry().bottom() - 1, HelpSection::spacing);
    EXPECT_EQ(texts.back()->geometry().top() - texts.front()->geometry().bottom() - 1, HelpSection::spacing);
    const QAbstractButton &autoPaste = button(QStringLiteral("Set up Auto-paste"));
    const QAbstractButton &history = button(QStringLiteral("View paste history"));
    EXPECT_EQ(history.geometry().left() - autoPaste.geometry().right() - 1, 16);
    EXPECT_EQ(history.geometry().center().y(), autoPaste.geometry().center().y());
    EXPECT_EQ(autoPaste.geometry().top() - texts.back()->geometry().bottom() - 1, HelpSection::spacing);
}

// A paragraph keeps its sizes for the process: what it answers is what a label of its rich text
// answers, for each width and font, asked first or again by another paragraph of the same text.
TEST_F(ProductHelpPageTest, AParagraphAnswersAsItsLabelForEveryWidthAndFont)
{
    const QString text = QStringLiteral("Optional auto-submit is off by default. Enable it only for apps where you want a "
                                        "submit key requested after a confirmed paste.");
    for (const int pixelSize : { 13, 21 }) {
        for (const int width : { 90, 240, 610 }) {
            // The word goes into the trace alone. What differs is the order: the second pass
            // builds a new paragraph with the same text, font and width, so its answer may come
            // from sizes already kept.
            for (const char *asked : { "first", "again" }) {
                SCOPED_TRACE(testing::Message() << pixelSize << " px, " << width << " wide, asked " << asked);
                HelpText paragraph(text);
                QFont font = paragraph.font();
                // The same text is asked at 13 px and then at 21 px, so a size kept without regard
                // to the font would show up as a wrong answer.
                font.setPixelSize(pixelSize);
                paragraph.setFont(font);
                QLabel label;
                label.setTextFormat(Qt::RichText);
                // Takes the paragraph's own rich text rather than the plain string, so both sides
                // lay out the same markup.
                label.setText(paragraph.text());
                label.setWordWrap(true);
                label.setFont(font);
                EXPECT_EQ(paragraph.heightForWidth(width), label.heightForWidth(width));
                EXPECT_EQ(paragraph.sizeHint(), label.sizeHint());
                EXPECT_EQ(paragraph.minimumSizeHint(), label.minimumSizeHint());
            }
        }
    }
}

TEST_F(ProductHelpPageTest, TabWalksTheButtonsAndLinksInReadingOrderAndTheAuditPasses)
{
    open(QSize(800, 520));
    // The findings are joined into one string, so a failure prints them all instead of a count.
    EXPECT_EQ(auditAccessibility(*page).join(u'\n').toStdString(), "");
    EXPECT_TRUE(walksInOrder(*page, { QStringLiteral("Recording settings"), QStringLiteral("Transcription settings"),
                                      QStringLiteral("Set up Auto-paste"), QStringLiteral("View paste history"),
                                      QStringLiteral("Email support"), QStringLiteral("Browse issues & updates") }));
}
}
