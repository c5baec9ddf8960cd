// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/DesktopEntryApplicationIcons.h>
#include <QuorvantisViews/controls/EmptyPage.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/controls/SymbolView.h>
#include <QuorvantisViews/library/PasteDeliveryPresentation.h>
#include <QuorvantisViews/library/PasteHistoryFooter.h>
#include <QuorvantisViews/library/PasteHistoryList.h>
#include <QuorvantisViews/library/PasteHistoryPage.h>
#include <QuorvantisViews/library/PasteHistoryRow.h>
#include <QuorvantisViews/library/PasteHistoryRules.h>
#include <QuorvantisViews/library/PasteReceiptDetails.h>
#include <QuorvantisViews/library/PasteTextButton.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/SessionScenario.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace PasteHistoryPageTest {
using Member = FakeSessionDriver::Member;

// Each test gets a fresh fixture, and so its own scripted session with a known paste history. A
// test shows a page over that session, acts through the page's own widgets or through driver
// events, lets the scenario advance until the effect is there, and then checks the page, the
// session and the calls the driver recorded.
class PasteHistoryPageTest : public DeterministicViewFixture {
protected:
    SessionScenario scenario { QStringLiteral("paste-history") };
    // This reference is bound from `scenario`, and members are initialised in the order they are
    // declared, so it has to stay below it.
    ProductSession &session = scenario.session();

    // A failed ASSERT in here returns from this helper only. The test is marked as failed but goes
    // on with its next line.
    void settle(const std::function<bool()> &reached) { ASSERT_TRUE(scenario.advanceUntil(reached)); }

    // The caller owns the page, while the page works on the session of `over`, so that scenario
    // has to outlive it. The tall default size leaves room for many rows, as list().rows() holds
    // just the rows made for the viewport.
    std::unique_ptr<PasteHistoryPage> showPage(SessionScenario &over, QSize size = { 760, 900 })
    {
        auto page = std::make_unique<PasteHistoryPage>(over.session(), over.viewContext(desktop));
        page->resize(size);
        page->show();
        return page;
    }
    std::unique_ptr<PasteHistoryPage> showPage() { return showPage(scenario); }

    // Searches the rows that exist now, so a receipt that is filtered out, deleted or scrolled far
    // away throws just as an unknown id does. The deletion test relies on that throw. The
    // reference is good only while the list keeps that row.
    static PasteHistoryRow &row(const PasteHistoryPage &page, const QString &id)
    {
        for (PasteHistoryRow *row : page.list().rows()) {
            if (row->receipt().id == id)
                return *row;
        }
        throw std::runtime_error("no row for " + id.toStdString());
    }

    // Opens the row's menu as a person would and chooses the entry `name`; false when it is not
    // there or disabled.
    static bool choose(PasteHistoryRow &row, const QString &name)
    {
        // popup() returns at once, where exec() would block until the menu closes, so the entry
        // can be triggered from here. Its enabled state is read after opening, when anything the
        // menu settles on being shown is in place.
        row.menu().popup(QPoint());
        QAction *action = row.menu().findChild<QAction *>(name);
        const bool chosen = action && action->isEnabled();
        if (chosen)
            action->trigger();
        // The menu is hidden whether or not the entry was chosen, so no open popup is left over
        // for the next step.
        row.menu().hide();
        return chosen;
    }

    // Moves the Library generation on, as an account change does.
    void moveGenerationOn()
    {
        // The value is compared for being different and not for being one higher, as the tests
        // need nothing more than a generation that no longer matches a captured one.
        const quint64 before = session.libraryActionGeneration();
        // The flag goes on and off with no event processing in between. The session has its new
        // generation on return, while a page may not have reacted yet;
        // ASecondRequestTakesTheNewerGeneration depends on that gap, and other tests settle first.
        session.setIsAccountTransitioning(true);
        session.setIsAccountTransitioning(false);
        ASSERT_NE(session.libraryActionGeneration(), before);
    }

    // Reads from the session where row() reads from the page, so it also finds receipts that have
    // no row. The id must be one the session still holds; look the receipt up again after the
    // history has changed.
    const PasteReceipt &receipt(const QString &id) const
    {
        return *std::find_if(session.pasteReceipts().begin(), session.pasteReceipts().end(),
                             [&](const PasteReceipt &kept) { return kept.id == id; });
    }
};

TEST_F(PasteHistoryPageTest, EmptyAndNoMatchPagesShowNeitherColumnsNorFooter)
{
    // This second scenario supplies a session without receipts, next to the fixture's own, which
    // has some.
    SessionScenario without(QStringLiteral("ready"));
    // The title depends on the search first and on the history second: an empty search over no
    // receipts gives "No pastes yet", and a search that finds nothing gives "No matching pastes"
    // with or without receipts.
    const struct {
        SessionScenario *over;
        QString search;
        QString title;
        QString detail;
    } cases[] = {
        { &without, QString(), QStringLiteral("No pastes yet"),
          QStringLiteral("Paste receipts appear here after you deliver a transcript to another app.") },
        { &scenario, QStringLiteral("zzz"), QStringLiteral("No matching pastes"), QStringLiteral("Search by app name or pasted text.") },
        // No receipts and a search: still the search's page.
        { &without, QStringLiteral("notes"), QStringLiteral("No matching pastes"), QStringLiteral("Search by app name or pasted text.") },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.title.toStdString() + " / " + entry.search.toStdString());
        auto page = showPage(*entry.over);
        // No events are processed between this and the checks, so the page has to swap its list
        // for the empty page while the text is being set.
        page->searchField().setText(entry.search);
        ASSERT_NE(page->emptyPage(), nullptr);
        EXPECT_EQ(page->emptyPage()->titleLabel().text(), entry.title);
        EXPECT_EQ(page->emptyPage()->detailLabel().text(), entry.detail);
        EXPECT_FALSE(page->showsList());
        EXPECT_FALSE(page->columnHeader().isVisible());
        EXPECT_FALSE(page->footer().isVisible());
    }

    // The opposite case, on the fixture's own receipts: the list, its headings and its footer
    // show, and there is no empty page.
    auto page = showPage();
    EXPECT_TRUE(page->showsList());
    EXPECT_EQ(page->emptyPage(), nullptr);
    EXPECT_TRUE(page->columnHeader().isVisible());
    EXPECT_TRUE(page->footer().isVisible());
    // With no search the filter must pass the whole history on, in the session's order.
    EXPECT_EQ(page->filtered(), session.pasteReceipts());
    page->searchField().setText(QStringLiteral("notes"));
    for (const PasteReceipt &kept : page->filtered())
        EXPECT_TRUE(kept.destination == QLatin1String("Notes") || kept.context.value_or(QString()).contains(QLatin1String("notes"))
                    || kept.text.contains(QLatin1String("notes"), Qt::CaseInsensitive)) << kept.id.toStdString();
    // The loop above would also pass on an empty result, so the exact count is what proves that
    // the matching receipts are found.
    EXPECT_EQ(page->filtered().size(), 4);
}

TEST_F(PasteHistoryPageTest, RowsLineUpUnderTheColumnHeadings)
{
    auto page = showPage();
    // Pending layout work has to run first, or the geometry read below would not be the final one.
    QApplication::processEvents();
    // The headings are used by position further down: index 2 is "Time".
    const QList<QLabel *> headings = page->columnHeader().findChildren<QLabel *>();
    QStringList texts;
    for (const QLabel *heading : headings)
        texts.append(heading->text());
    EXPECT_EQ(texts, (QStringList { QStringLiteral("App"), QStringLiteral("Pasted text"), QStringLiteral("Time") }));
    EXPECT_EQ(page->columnHeader().height(), 28);
    // The status column is headed by a symbol and not by a label, which is why it is missing from
    // the texts above and carries its words as an accessible name.
    const SymbolView *statusHeading = page->columnHeader().findChild<SymbolView *>();
    ASSERT_NE(statusHeading, nullptr);
    EXPECT_EQ(statusHeading->accessibleName(), QStringLiteral("Delivery status"));
    EXPECT_EQ(statusHeading->name(), QStringLiteral("checkmark.circle"));

    PasteHistoryRow &first = *page->list().rows().front();
    // 123, the rest, 60, 24 and 28 px with 12 between.
    EXPECT_EQ(first.destinationCell().geometry().left(), 0);
    EXPECT_EQ(first.destinationCell().width(), 123);
    EXPECT_EQ(first.textButton().x(), 123 + 12);
    // QRect::right() is the last pixel inside, left + width - 1, hence the + 1 before each gap of
    // 12. In a row 700 wide the actions button covers 672 to 699, the status 636 to 659, and the
    // time column ends at 623.
    EXPECT_EQ(first.actionsButton().geometry().right(), first.width() - 1);
    EXPECT_EQ(first.actionsButton().width(), 28);
    EXPECT_EQ(first.status().geometry().right() + 1 + 12, first.actionsButton().x());
    EXPECT_EQ(first.status().width(), 24);
    EXPECT_EQ(first.timeLabel().geometry().right() + 1 + 12, first.status().x());
    EXPECT_EQ(first.timeLabel().width(), PasteHistoryRow::timeWidth());
    // Each of the example times has to fit, not just the one this row happens to show.
    for (const QString &widest : pasteTimeExamples())
        EXPECT_LE(QFontMetrics(first.timeLabel().font()).horizontalAdvance(widest), first.timeLabel().width()) << widest.toStdString();
    EXPECT_EQ(first.textButton().geometry().right() + 1 + 12, first.timeLabel().x());
    // The headings over their columns.
    EXPECT_EQ(headings[2]->mapTo(page.get(), QPoint()).x(), first.timeLabel().mapTo(page.get(), QPoint()).x());
    // A heading and a cell have different parents, so their own x values cannot be compared. Both
    // are mapped to the page first.
    EXPECT_EQ(statusHeading->mapTo(page.get(), QPoint()).x(), first.status().mapTo(page.get(), QPoint()).x());

    const ProductPlainButton &clear = page->footer().clearButton();
    EXPECT_EQ(clear.text(), QStringLiteral("Clear history\u2026"));
    EXPECT_EQ(clear.font().pixelSize(), 11);
}

// A row whose receipt stays listed, unchanged, is kept when the history changes, at its receipt's
// new place: a new paste above moves it down a row, and the one that changed is made again.
TEST_F(PasteHistoryPageTest, AKeptRowMovesToItsReceiptsNewPlace)
{
    auto page = showPage();
    QApplication::processEvents();
    // The addresses are kept to tell a reused row from one made again. `changed` may be gone after
    // the event, so it is compared later but not dereferenced.
    PasteHistoryRow *const kept = &row(*page, QStringLiteral("history-2"));
    PasteHistoryRow *const changed = &row(*page, QStringLiteral("history-3"));
    const int keptTop = kept->y();

    // This is a copy, so the session's own history stays as it is until the event below delivers
    // the new one.
    QList<PasteReceipt> receipts = session.pasteReceipts();
    // The new paste differs from the first receipt by its id alone, so the list has to tell
    // receipts apart by more than their contents.
    PasteReceipt newest = receipts.first();
    newest.id = QStringLiteral("history-new");
    receipts.prepend(newest);
    // Searched for after the prepend, since inserting into the list invalidates iterators taken
    // before.
    const auto third = std::find_if(receipts.begin(), receipts.end(), [](const PasteReceipt &each) { return each.id == QLatin1String("history-3"); });
    ASSERT_NE(third, receipts.end());
    third->text = QStringLiteral("Edited on the service");
    scenario.driver().sendEvent(DriverEvent::pasteHistory(receipts));
    // The count has grown by one, so reaching it shows that the page has taken in the new history.
    settle([&] { return page->filtered().size() == receipts.size(); });
    QApplication::processEvents();

    EXPECT_EQ(&row(*page, QStringLiteral("history-2")), kept);
    // One receipt was added above, so the kept row sits exactly one pitch lower than before.
    EXPECT_EQ(kept->y(), keptTop + PasteHistoryList::pitch());
    EXPECT_NE(&row(*page, QStringLiteral("history-3")), changed);
    EXPECT_EQ(row(*page, QStringLiteral("history-3")).receipt().text, QStringLiteral("Edited on the service"));
    QStringList shown;
    for (PasteHistoryRow *each : page->list().rows())
        shown.append(each->receipt().id);
    EXPECT_EQ(shown.first(), QStringLiteral("history-new"));
}

// The time column is as wide as the widest time of the locale in use: measured once, and again
// when the locale changes.
TEST_F(PasteHistoryPageTest, TheTimeColumnFollowsTheLocale)
{
    // A default-constructed QLocale is the current default. It is kept because setDefault() acts
    // on the whole process, and it is put back after the loop so that later tests format as
    // before.
    const QLocale before;
    const QFontMetrics metrics(productFont(ProductMetrics::metadata));
    // German comes first and last on purpose: after two other locales the width has to be right
    // again for a locale that was measured earlier.
    for (const QLocale &locale : { QLocale(QLocale::German, QLocale::Germany), QLocale::c(),
                                   QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany) }) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // The expected width is worked out here independently, from the example times of this
        // locale in the metadata font.
        int widest = 0;
        for (const QString &example : pasteTimeExamples(locale))
            widest = std::max(widest, metrics.horizontalAdvance(example));
        // The column is one pixel wider than the widest advance, so a widest time of 58 pixels
        // gives a column of 59.
        EXPECT_EQ(PasteHistoryRow::timeWidth(), widest + 1);
        // The page is made after the locale has been set, so its rows are laid out with the new
        // width.
        auto page = showPage();
        EXPECT_EQ(page->list().rows().front()->timeLabel().width(), widest + 1);
    }
    QLocale::setDefault(before);
}

TEST_F(PasteHistoryPageTest, EachRowShowsItsReceipt)
{
    auto page = showPage();
    QApplication::processEvents();
    for (PasteHistoryRow *row : page->list().rows()) {
        const PasteReceipt &shown = row->receipt();
        SCOPED_TRACE(shown.id.toStdString());
        // The expected words and symbol come from the presentation itself. Their exact wording is
        // fixed by PasteDeliveryPresentationTest, and this test checks that the row passes them
        // on.
        const PasteDeliveryPresentation presentation(shown.delivery);
        // A receipt may have been kept without its text. The row then shows a placeholder and not
        // an empty button.
        EXPECT_EQ(row->textButton().text(), shown.text.isEmpty() ? QStringLiteral("Text not retained") : shown.text);
        // The time shows whole in its column, the longest ones ("12 min ago", a date) too.
        EXPECT_EQ(row->timeLabel().text(), page->pasteTime(shown.createdAt.toDateTime()));
        EXPECT_EQ(row->timeLabel().accessibleName(), row->timeLabel().text());
        EXPECT_EQ(row->timeLabel().toolTip(), pasteDateTime(shown.createdAt.toDateTime()));
        // Compared with the contents rectangle and not the label's width, because margins would
        // take room away from the text.
        EXPECT_LE(QFontMetrics(row->timeLabel().font()).horizontalAdvance(row->timeLabel().text()),
                  row->timeLabel().contentsRect().width());
        EXPECT_EQ(row->destinationCell().toolTip(), pasteDestinationHelp(shown));
        EXPECT_EQ(row->status().name(), presentation.symbol);
        // The status is drawn as a symbol alone, so its accessible name has to say it all:
        // "Pasted. Confirmed — delivery was verified in the destination app." for a confirmed
        // paste.
        EXPECT_EQ(row->status().accessibleName(), presentation.title + QStringLiteral(". ") + presentation.detail);
        EXPECT_EQ(row->status().toolTip(), presentation.detail);
        // A delivery that was merely attempted falls through to the secondary colour, as it is
        // neither a success nor a failure.
        const SemanticColor tone = shown.delivery == PasteDelivery::confirmed ? SemanticColor::green
            : shown.delivery == PasteDelivery::failed                       ? SemanticColor::red
                                                                            : SemanticColor::secondary;
        EXPECT_EQ(row->status().color(), tone);
        EXPECT_EQ(row->actionsButton().accessibleName(), QStringLiteral("Paste receipt actions"));
    }
    // The first receipt is 20 s old.
    EXPECT_EQ(page->list().rows().front()->timeLabel().text(), QStringLiteral("Just now"));
}

TEST_F(PasteHistoryPageTest, DestinationIconsComeFromTheApplicationOrTheSymbolRule)
{
    auto page = showPage();
    QApplication::processEvents();
    const struct {
        const char *id;
        const char *symbol; // none: the application's icon
    } cases[] = {
        { "history-1", "note.text" }, // "Notes" without an identifier
        { "history-2", "envelope" }, // "Mail" with an identifier no application has
        { "history-3", nullptr }, // "Editor", whose application has an icon
        { "history-4", "macwindow" },
        { "history-12", "macwindow" }, // "../x" is never looked up
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.id);
        QWidget &icon = row(*page, QString::fromLatin1(entry.id)).destinationIcon();
        // The size is checked before the kinds part ways, so an application's icon and a symbol
        // take the same room and the names beside them line up.
        EXPECT_EQ(icon.size(), QSize(25, 25));
        // An application's icon is no SymbolView, so it is recognised by its object name, and the
        // symbol checks are skipped.
        if (!entry.symbol) {
            EXPECT_EQ(icon.objectName(), QStringLiteral("applicationIcon"));
            continue;
        }
        auto *symbol = qobject_cast<SymbolView *>(&icon);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->name(), QString::fromLatin1(entry.symbol));
        EXPECT_EQ(symbol->color(), SemanticColor::secondary);
    }
    // The icon lookup records each identifier it is asked for. "macwindow" alone would not tell an
    // identifier that was refused from one that was asked for and not found; this record does.
    EXPECT_FALSE(scenario.applicationIcons().asked.contains(QStringLiteral("../x")));
}

// The icons of desktop entries in a temporary data folder: one names an image file, one a theme
// icon; a receipt of each shows it.
TEST_F(PasteHistoryPageTest, ADesktopEntrysIconShowsInItsRow)
{
    QTemporaryDir data;
    const QString applications = data.filePath(QStringLiteral("applications"));
    // The path under "hicolor" has to agree with the Directories entry written into index.theme
    // below, or the theme lookup will not find the image.
    const QString themeFolder = data.filePath(QStringLiteral("icons/hicolor/32x32/apps"));
    ASSERT_TRUE(QDir().mkpath(applications) && QDir().mkpath(themeFolder));
    // Each image is one solid colour, so a single pixel is enough to tell which icon was loaded,
    // even after scaling.
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(QColor(0xd0, 0x10, 0x10));
    ASSERT_TRUE(red.save(data.filePath(QStringLiteral("editor.png"))));
    QImage green(32, 32, QImage::Format_ARGB32);
    green.fill(QColor(0x10, 0xb0, 0x10));
    ASSERT_TRUE(green.save(themeFolder + QStringLiteral("/example-themed.png")));
    QFile index(data.filePath(QStringLiteral("icons/hicolor/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // An icon theme is described by its index.theme, which lists the folders to search and the
    // icon size each one holds.
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
    index.close();
    // The file is named after the identifier that a receipt carries, and Icon holds either an
    // absolute path or a theme name. The QFile closes when the lambda returns, so the entry is
    // complete on disk before it is looked up.
    const auto writeEntry = [&](const QString &id, const QString &icon) {
        QFile entry(applications + u'/' + id + QStringLiteral(".desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nIcon=%2\n").arg(id, icon).toUtf8());
    };
    writeEntry(QStringLiteral("org.example.Editor"), data.filePath(QStringLiteral("editor.png")));
    writeEntry(QStringLiteral("org.example.Themed"), QStringLiteral("example-themed"));
    // This icon path exists but is a folder and not an image, so the receipt has to fall back to a
    // symbol.
    writeEntry(QStringLiteral("org.example.Folder"), data.path());

    // The views' tests search no icon theme: this one, for the time of the test.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({ data.filePath(QStringLiteral("icons")) });
    QIcon::setThemeName(QStringLiteral("hicolor"));
    DesktopEntryApplicationIcons icons({ applications });
    // The change is made to a local context, which holds a plain pointer to `icons`; that object
    // therefore has to live as long as the context is used.
    ViewContext context = scenario.viewContext(desktop);
    context.applicationIcons = &icons;
    const struct {
        const char *bundleIdentifier;
        std::optional<QColor> color; // none: the symbol rule
    } cases[] = {
        { "org.example.Editor", QColor(0xd0, 0x10, 0x10) },
        { "org.example.Themed", QColor(0x10, 0xb0, 0x10) },
        { "org.example.Folder", std::nullopt },
        { "org.example.Missing", std::nullopt },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.bundleIdentifier);
        // The icon is built without a page or a parent widget, so the unique_ptr is what deletes
        // it.
        std::unique_ptr<QWidget> icon(PasteHistoryPage::destinationIcon(
            PasteReceipt { .id = QStringLiteral("r"), .destination = QStringLiteral("Editor"),
                           .bundleIdentifier = QString::fromLatin1(entry.bundleIdentifier), .text = QString(), .createdAt = {} },
            context));
        // An application's image comes as a QLabel. The cast gives null for the symbol fallback,
        // which is what the entries without a colour expect.
        auto *image = qobject_cast<QLabel *>(icon.get());
        if (!entry.color) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), QSize(25, 25));
        // The centre is worked out in the pixmap's own pixels, so it holds for any device pixel
        // ratio: 12, 12 in a pixmap of 25 by 25, and 25, 25 in one of 50 by 50.
        EXPECT_EQ(image->pixmap().toImage().pixelColor(image->pixmap().width() / 2, image->pixmap().height() / 2), *entry.color);
    }
    QIcon::setThemeName(themeName);
    QIcon::setThemeSearchPaths(searchPaths);
}

TEST_F(PasteHistoryPageTest, DeleteAsksTheSessionOnceAndTheRowStaysUntilTheReceiptIsGone)
{
    auto page = showPage();
    // The driver holds its answer back until release(), which makes the time between the request
    // and its completion visible to the test.
    scenario.driver().answer(Member::deletePasteReceipt).holds = true;
    ASSERT_TRUE(choose(row(*page, QStringLiteral("history-2")), QStringLiteral("deleteReceipt")));
    settle([&] { return scenario.driver().heldCalls(Member::deletePasteReceipt) == 1; });
    ASSERT_EQ(scenario.driver().callsOf(Member::deletePasteReceipt).size(), 1);
    EXPECT_EQ(scenario.driver().callsOf(Member::deletePasteReceipt).front().arguments, QStringList { QStringLiteral("history-2") });
    QApplication::processEvents();
    // The request is out but not answered, so the row must still be there: the page does not
    // remove it ahead of the service.
    EXPECT_NO_THROW(row(*page, QStringLiteral("history-2")));

    scenario.driver().release(Member::deletePasteReceipt);
    // With the answer released the session drops the receipt and the page follows, one short of
    // the scenario's full count.
    settle([&] { return page->filtered().size() == SessionScenario::kPasteHistoryReceipts - 1; });
    EXPECT_THROW(row(*page, QStringLiteral("history-2")), std::runtime_error);
}

TEST_F(PasteHistoryPageTest, DeletingTheReceiptWhoseDetailsAreOpenReturnsToTheList)
{
    auto page = showPage();
    // Return opens the details, as a click does.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key is sent straight to the button, so neither keyboard focus nor an active window is
    // needed.
    QApplication::sendEvent(&row(*page, QStringLiteral("history-3")).textButton(), &press);
    ASSERT_NE(page->details(), nullptr);
    EXPECT_EQ(page->selected()->receiptID, QStringLiteral("history-3"));
    EXPECT_FALSE(page->list().isVisible());

    // The receipt is deleted through the session and not through the page, so the page has to
    // notice by itself that its selected receipt no longer exists.
    session.deleteReceipt(receipt(QStringLiteral("history-3")));
    settle([&] { return page->details() == nullptr; });
    EXPECT_FALSE(page->selected());
    EXPECT_TRUE(page->list().isVisible());
}

TEST_F(PasteHistoryPageTest, ViewAndCopyActOnTheResolvedReceipt)
{
    auto page = showPage();
    // Copy is disabled for a receipt without text.
    PasteHistoryRow &untexted = row(*page, QStringLiteral("history-5"));
    // choose() returns false for a disabled entry without triggering it. The two checks below show
    // that the rest of the menu stays usable.
    EXPECT_FALSE(choose(untexted, QStringLiteral("copyText")));
    EXPECT_TRUE(untexted.menu().findChild<QAction *>(QStringLiteral("viewDetails"))->isEnabled());
    EXPECT_TRUE(untexted.menu().findChild<QAction *>(QStringLiteral("deleteReceipt"))->isEnabled());

    ASSERT_TRUE(choose(row(*page, QStringLiteral("history-4")), QStringLiteral("copyText")));
    EXPECT_EQ(scenario.clipboard().text(), receipt(QStringLiteral("history-4")).text);
    EXPECT_EQ(session.notice(), QStringLiteral("Copied to clipboard"));

    ASSERT_TRUE(choose(row(*page, QStringLiteral("history-4")), QStringLiteral("viewDetails")));
    ASSERT_NE(page->details(), nullptr);
    // A selection pairs the receipt's id with the generation it was made in, so it can be told
    // from one made before an account change.
    EXPECT_EQ(page->details()->selection(),
              (PasteHistorySelection { QStringLiteral("history-4"), session.libraryActionGeneration() }));
}

TEST_F(PasteHistoryPageTest, DuringAnAccountChangeTheRowsDoNothing)
{
    auto page = showPage();
    // The flag is left on, so everything below happens in the middle of the change.
    session.setIsAccountTransitioning(true);
    QApplication::processEvents();
    PasteHistoryRow &shown = row(*page, QStringLiteral("history-1"));
    // choose() must succeed here: the entries stay enabled during the change, and the refusal
    // comes when the action is carried out.
    for (const QString &name : { QStringLiteral("viewDetails"), QStringLiteral("copyText"), QStringLiteral("deleteReceipt") })
        EXPECT_TRUE(choose(shown, name)) << name.toStdString();
    shown.textButton().click();
    // Queued work is run before checking that nothing happened; otherwise an effect that was
    // merely late would go unnoticed.
    scenario.scheduler().runPending();
    QApplication::processEvents();
    EXPECT_EQ(page->details(), nullptr);
    EXPECT_FALSE(page->selected());
    // No value, as opposed to an empty text, means that the clipboard was not written to at all.
    EXPECT_EQ(scenario.clipboard().text(), std::nullopt);
    EXPECT_TRUE(scenario.driver().callsOf(Member::deletePasteReceipt).isEmpty());
}

TEST_F(PasteHistoryPageTest, ClearHistoryConfirmsUnderTheGenerationItWasAskedIn)
{
    auto page = showPage();
    // The click returns with the confirmation still open, so the test can inspect the box and
    // answer it step by step.
    page->footer().clearButton().click();
    QMessageBox *box = page->clearConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(page->clearPresented());
    // The generation is captured when the question is asked, so an answer can later be matched to
    // the account it was meant for.
    EXPECT_EQ(page->clearGeneration(), session.libraryActionGeneration());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Clear paste history?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Saved recordings are kept. These paste receipts will be removed."));
    // The desktop's button order places them.
    ASSERT_EQ(box->buttons().size(), 2);
    // The buttons are found by object name because their order differs between desktops.
    QPushButton *confirm = box->findChild<QPushButton *>(QStringLiteral("clear"));
    QPushButton *cancel = box->findChild<QPushButton *>(QStringLiteral("cancel"));
    ASSERT_TRUE(confirm && cancel);
    EXPECT_EQ(confirm->text(), QStringLiteral("Clear history"));
    EXPECT_EQ(box->buttonRole(confirm), QMessageBox::DestructiveRole);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(box->buttonRole(cancel), QMessageBox::RejectRole);

    // Cancel forgets the generation.
    box->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    // Checked with no event processing in between: cancelling clears the page's state during the
    // click itself.
    EXPECT_EQ(page->clearConfirmation(), nullptr);
    EXPECT_FALSE(page->clearPresented());
    EXPECT_FALSE(page->clearGeneration());

    // Closed by the window system, it keeps the generation for the next request to replace.
    page->footer().clearButton().click();
    const std::optional<quint64> captured = page->clearGeneration();
    page->clearConfirmation()->close();
    QApplication::processEvents();
    EXPECT_EQ(page->clearConfirmation(), nullptr);
    EXPECT_FALSE(page->clearPresented());
    EXPECT_EQ(page->clearGeneration(), captured);
    // Neither cancelling nor closing the window may count as consent, so the driver has not been
    // called up to this point.
    EXPECT_TRUE(scenario.driver().callsOf(Member::clearPasteHistory).isEmpty());

    page->footer().clearButton().click();
    page->clearConfirmation()->findChild<QPushButton *>(QStringLiteral("clear"))->click();
    // Two separate waits: first the request has to reach the driver, then its answer has to empty
    // the history and bring up the empty page.
    settle([&] { return !scenario.driver().callsOf(Member::clearPasteHistory).isEmpty(); });
    settle([&] { return page->emptyPage() != nullptr; });
    EXPECT_EQ(scenario.driver().callsOf(Member::clearPasteHistory).size(), 1);
    EXPECT_FALSE(page->clearGeneration());
    EXPECT_EQ(page->emptyPage()->titleLabel().text(), QStringLiteral("No pastes yet"));
}

TEST_F(PasteHistoryPageTest, AGenerationChangeClosesTheConfirmationAndDropsTheDetails)
{
    auto page = showPage();
    // Details and confirmation are both open before the generation moves, so one change has to
    // drop the two together.
    row(*page, QStringLiteral("history-1")).textButton().click();
    ASSERT_NE(page->details(), nullptr);
    page->footer().clearButton().click();
    // The page may delete the box and its buttons when the generation changes. A QPointer turns
    // null then, where a plain pointer would dangle.
    QPointer<QMessageBox> box = page->clearConfirmation();
    ASSERT_TRUE(box);
    QPointer<QPushButton> clear = box->findChild<QPushButton *>(QStringLiteral("clear"));

    moveGenerationOn();
    settle([&] { return page->clearConfirmation() == nullptr; });
    EXPECT_FALSE(page->clearPresented());
    EXPECT_FALSE(page->clearGeneration());
    EXPECT_FALSE(page->selected());
    EXPECT_EQ(page->details(), nullptr);
    // An answer arriving after the change does nothing.
    if (clear)
        clear->click();
    // Anything the late click might have started gets the chance to reach the driver before the
    // check that no call was made.
    scenario.scheduler().runPending();
    QApplication::processEvents();
    EXPECT_TRUE(scenario.driver().callsOf(Member::clearPasteHistory).isEmpty());
}

TEST_F(PasteHistoryPageTest, ASecondRequestTakesTheNewerGeneration)
{
    auto page = showPage();
    page->footer().clearButton().click();
    ASSERT_NE(page->clearConfirmation(), nullptr);
    // The generation moves on and the person asks again before the page has seen the change.
    moveGenerationOn();
    // Nothing was settled after the generation moved, so the page may still hold the first
    // request. The second one has to replace the captured generation, or the confirmation below
    // would be dropped as outdated.
    page->footer().clearButton().click();
    EXPECT_EQ(page->clearGeneration(), session.libraryActionGeneration());
    page->clearConfirmation()->findChild<QPushButton *>(QStringLiteral("clear"))->click();
    settle([&] { return !scenario.driver().callsOf(Member::clearPasteHistory).isEmpty(); });
    EXPECT_EQ(scenario.driver().callsOf(Member::clearPasteHistory).size(), 1);
}

TEST_F(PasteHistoryPageTest, ListsLazilyAndWalksTheRowsByTab)
{
    QList<PasteReceipt> receipts;
    // The times count back from the scenario's clock and not the system's, so they come out the
    // same in each run.
    const QDateTime now = scenario.scheduler().clock().currentDateTime();
    // The receipts run newest first, one minute apart: number 0 is from now and number 4999 is
    // from 299,940 seconds earlier.
    for (int index = 0; index < 5'000; ++index) {
        receipts.append(PasteReceipt { .id = QStringLiteral("many-%1").arg(index), .destination = QStringLiteral("Notes"),
                                       .text = QStringLiteral("Paste %1").arg(index),
                                       .createdAt = ReferenceDate::fromDateTime(now.addSecs(-60 * index)) });
    }
    scenario.driver().sendEvent(DriverEvent::pasteHistory(receipts));
    settle([&] { return session.pasteReceipts().size() == 5'000; });
    auto page = showPage(scenario, { 760, 560 });
    const qsizetype alive = page->list().rows().size();
    EXPECT_GT(alive, 2);
    // The bound matches the 14 rows walked below: fewer are alive at the start, so the walk has to
    // reach rows that do not exist yet.
    EXPECT_LT(alive, 14) << "rows are made for the viewport, not for the history";

    page->activateWindow();
    // QApplication::focusWidget() gives a widget of the active window, so the walk cannot start
    // before this page is active.
    ASSERT_TRUE(runUntil([&] { return page->isActiveWindow(); }));
    page->searchField().lineEdit().setFocus();
    QStringList names;
    // One stop for the search field and two for each of 14 rows make 29 names. Row 13, the last
    // one, lands at 27 and 28.
    for (int step = 0; step < 1 + 2 * 14; ++step) {
        // The focused widget is asked for anew at each step, because rows are made and dropped
        // while the focus moves on.
        QWidget *focused = QApplication::focusWidget();
        names.append(accessibleName(*focused));
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focused, &tab);
    }
    EXPECT_EQ(names[0], QStringLiteral("Search pasted text"));
    for (int index = 0; index < 14; ++index) {
        EXPECT_EQ(names[1 + 2 * index], QStringLiteral("Paste %1").arg(index));
        EXPECT_EQ(names[2 + 2 * index], QStringLiteral("Paste receipt actions"));
    }
    EXPECT_LT(page->list().rows().size(), 16) << "rows scrolled out are dropped";

    // A short list: after the last row comes "Clear history…".
    page->searchField().setText(QStringLiteral("Paste 4999"));
    QApplication::processEvents();
    // The search leaves one receipt, so the front row is also the last, and its actions button is
    // the last stop before the footer.
    page->list().rows().front()->actionsButton().setFocus(Qt::TabFocusReason);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &tab);
    EXPECT_EQ(QApplication::focusWidget(), &page->footer().clearButton());
}

TEST_F(PasteHistoryPageTest, TheListTheMenuAndTheConfirmationPassTheAudit)
{
    auto page = showPage();
    QApplication::processEvents();
    // The audit's findings are joined and compared with an empty string, so a failure prints the
    // findings themselves and not just a count.
    EXPECT_EQ(auditAccessibility(*page).join(u'\n').toStdString(), "");
    PasteHistoryRow &first = *page->list().rows().front();
    // The menu is audited while open and hidden again before the confirmation comes up, so the two
    // are not shown at once.
    first.menu().popup(QPoint());
    EXPECT_EQ(auditAccessibility(first.menu()).join(u'\n').toStdString(), "");
    first.menu().hide();
    page->footer().clearButton().click();
    EXPECT_EQ(auditAccessibility(*page->clearConfirmation()).join(u'\n').toStdString(), "");
}
}
