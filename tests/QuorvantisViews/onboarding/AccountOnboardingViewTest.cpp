// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/account/HostedAccountRestoreError.h>
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/notices/ProductNoticeArea.h>
#include <QuorvantisViews/onboarding/AccountOnboardingView.h>
#include <QuorvantisViews/toolkit/AccessibleGroup.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/RegisteredViews.h>
#include <tests/support/views/SessionScenario.h>

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTest>

namespace {
using Member = FakeSessionDriver::Member;
using Origin = AuthenticationHandoffStatus::CancellationOrigin;

// Drives the onboarding screen through a scenario's session and checks what a person would see,
// focus and hear. A test calls open() first, which builds the scenario, the page and the view,
// then changes the session or sends a key or click. The session's change reaches the controls
// through a posted refresh, so settle() has to run before buttons, texts or focus are read.
// Results that come from loaders or the scheduler are awaited with runUntil instead. One test
// builds its own session, because it needs a preferences store whose folder it can block.
const QSize kOnboardingSize { 800, 600 };

// The onboarding page of the view host over a scenario: the onboarding notice area above the
// screen, shown at a window's size.
class AccountOnboardingViewTest : public DeterministicViewFixture {
protected:
    // May be called again within one test, as the table loops do. Each call replaces the scenario,
    // page and view, so references from child() or session() must not be kept across it.
    void open(const QString &state)
    {
        scenario = std::make_unique<SessionScenario>(state);
        page = makeRegisteredView(QStringLiteral("account-onboarding"), *scenario, scenario->viewContext(desktop));
        page->resize(kOnboardingSize);
        page->show();
        // Keys reach a window's shortcuts only while it is the active one.
        page->activateWindow();
        // The first call handles showing and activating the window; the second delivers what those
        // handlers posted in turn, so the test starts from a settled screen.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        view = page->findChild<AccountOnboardingView *>();
    }

    ProductSession &session() { return scenario->session(); }

    // Lets the view's refresh run after the session announced a change.
    void settle() { QCoreApplication::sendPostedEvents(); }

    // Looks a control up by its object name, not its visible text: "retryConnection" finds the
    // button read as "Retry connection". Hidden controls are found too. A missing one throws,
    // which fails the test with the name instead of dereferencing null.
    template<typename Widget = QAbstractButton>
    Widget &child(const char *name)
    {
        auto *widget = view->findChild<Widget *>(QString::fromLatin1(name));
        if (!widget)
            throw std::runtime_error(std::string("no child named ") + name);
        return *widget;
    }

    // The accessible names of the screen's buttons a person sees, in the order they are shown.
    QStringList shownButtons()
    {
        QStringList names;
        // The order comes from the object tree, not from positions on the screen, so adding a
        // button elsewhere in the tree changes the expected lists. Visibility is judged relative
        // to the view, whatever the state of the window around it.
        for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(view))
                names.append(accessibleName(*button));
        }
        return names;
    }

    // Collects labels only, so button captions never appear in the expected texts.
    QStringList shownTexts()
    {
        QStringList texts;
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->isVisibleTo(view))
                texts.append(label->text());
        }
        return texts;
    }

    // Declared before page, so that at the end of a test the page is destroyed first, while the
    // session its view follows still exists.
    std::unique_ptr<SessionScenario> scenario;
    std::unique_ptr<QWidget> page;
    // Not owned: it points into page and is looked up again by each open().
    AccountOnboardingView *view = nullptr;
};

// The names below are accessible names, compared with shownButtons() and with the Tab order; the
// object names passed to child() are separate.
const QString kOnboardingContinue = QStringLiteral("Continue");
const QString kOnboardingRetry = QStringLiteral("Retry connection");
const QString kOnboardingOpenInBrowser = QStringLiteral("Open in browser");
const QString kOnboardingCancel = QStringLiteral("Cancel sign-in");
const QString kOnboardingOpenLocal = QStringLiteral("Open local Library");
const QString kOnboardingFinishInBrowser = QStringLiteral("Finish signing in in your browser.");

// Shared by two tests. In the first, buttons lists those inside the view; in the Tab walk it lists
// every stop on the page, and progress is left empty because that test does not read it.
struct OnboardingScreenCase {
    const char *scenario;
    QStringList buttons;
    // The state's sentence; empty: the start state, without the busy indicator.
    QString progress;
};

TEST_F(AccountOnboardingViewTest, ShowsTheStateOfTheSignInAndTheRestoration)
{
    const OnboardingScreenCase cases[] = {
        { "ready-without-account", { kOnboardingContinue, kOnboardingOpenLocal }, {} },
        { "hosted-retry-available", { kOnboardingContinue, kOnboardingRetry, kOnboardingOpenLocal }, {} },
        { "hosted-restoring", { kOnboardingOpenLocal }, QStringLiteral("Restoring your account\u2026") },
        { "signing-in", { kOnboardingOpenInBrowser, kOnboardingCancel, kOnboardingOpenLocal }, kOnboardingFinishInBrowser },
        { "signing-in-in-browser", { kOnboardingCancel, kOnboardingOpenLocal }, kOnboardingFinishInBrowser },
    };
    for (const OnboardingScreenCase &testCase : cases) {
        SCOPED_TRACE(testCase.scenario);
        open(QString::fromLatin1(testCase.scenario));
        EXPECT_EQ(shownButtons(), testCase.buttons);
        // Built in display order, with the progress sentence between the introduction and the
        // closing paragraph. "ready-without-account" therefore expects four texts and "signing-in"
        // five.
        QStringList texts { QStringLiteral("Welcome to Quorvantis"), QStringLiteral("Create your free account to start recording."),
                            QStringLiteral("Use Google or your email and password.") };
        if (!testCase.progress.isEmpty())
            texts.append(testCase.progress);
        texts.append(QStringLiteral("Local is free forever. No card required. After setup, record offline with audio and "
                                    "transcripts kept on this computer."));
        EXPECT_EQ(shownTexts(), texts);
        // The busy indicator and the sentence must come and go together.
        EXPECT_EQ(child<QWidget>("activity").isVisibleTo(view), !testCase.progress.isEmpty());
        // Covers hidden buttons as well: an action that does not apply is hidden, never disabled.
        for (QAbstractButton *button : view->findChildren<QAbstractButton *>())
            EXPECT_TRUE(button->isEnabled()) << accessibleName(*button).toStdString() << " is disabled";
    }
    // The view is still that of the last case, "signing-in-in-browser", where both of these
    // buttons are hidden. child() finds them all the same, so their fixed texts can be checked
    // here.
    EXPECT_EQ(child("openInBrowser").toolTip(), QStringLiteral("Start a new sign-in in your default browser."));
    EXPECT_EQ(child("continue").text(), QStringLiteral("Continue"));
}

TEST_F(AccountOnboardingViewTest, FollowsTheSessionFromStartToSignInAndBack)
{
    open(QStringLiteral("ready-without-account"));
    // Only the in-app loader is replaced, and the list below has no "Open in browser". The Return
    // test replaces signInInBrowser as well and expects that button.
    session().signIn = scenario->heldLoader(QStringLiteral("signIn"));
    session().authenticate();
    settle();
    EXPECT_EQ(shownButtons(), (QStringList { kOnboardingCancel, kOnboardingOpenLocal }));
    session().cancelSignIn();
    settle();
    EXPECT_EQ(shownButtons(), (QStringList { kOnboardingContinue, kOnboardingOpenLocal }));
}

// The account `future` holds once it is settled.
QCoro::Task<ProductAccount> accountOnceSettled(QFuture<ProductAccount> future)
{
    // The future is taken by value, so the coroutine keeps its own copy while suspended, after the
    // lambda that passed it has returned. An exception stored in the future is rethrown at
    // co_await and so reaches the session as a failed load.
    const SharedTask<ProductAccount> loaded(future);
    ProductAccount account = co_await loaded;
    co_return account;
}

// The keyboard stays with the state as the controls change under it: on to the first control of
// a sign-in and back to Continue when it is cancelled, so that Return presses Continue again; and
// back to Continue when the controls come back after a restoration that showed only its progress,
// unless the user took the keyboard off the screen meanwhile.
TEST_F(AccountOnboardingViewTest, TheKeyboardStaysWithTheStateAsItChanges)
{
    open(QStringLiteral("ready-without-account"));
    QAbstractButton &continueButton = child("continue");
    continueButton.setFocus();
    session().signIn = scenario->heldLoader(QStringLiteral("signIn"));
    session().authenticate();
    settle();
    // Continue is hidden by now, so the focus had to move. Cancel is the first control here
    // because no browser option is shown.
    EXPECT_EQ(QApplication::focusWidget(), &child("cancelSignIn"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), &continueButton);

    ProductPreferences hosted = session().preferences();
    hosted.mode = TranscriptionMode::hosted;
    session().setPreferences(hosted);
    // A child of the page but not of the view, so focus on it counts as having left the screen.
    // The page owns it.
    auto *elsewhere = new QPushButton(QStringLiteral("Elsewhere"), page.get());
    elsewhere->show();
    // The second pass starts in the retry state the first one ended in. Continue is shown there
    // too, so it can take the focus again.
    for (const bool userMovesOn : { false, true }) {
        SCOPED_TRACE(userMovesOn ? "the user moves on" : "the keyboard waits");
        continueButton.setFocus();
        // Holds the restoration open under the test's control: the loader stays suspended until
        // the promise gets its exception, which leaves time to look at the screen while only
        // progress is shown.
        QPromise<ProductAccount> restoration;
        restoration.start();
        session().restoreHostedAccount(
            false, [future = restoration.future()] { return accountOnceSettled(future); }, [](const ProductAccount &) {});
        settle();
        // An assertion, because the focus checks mean nothing unless the focused button really
        // disappeared.
        ASSERT_TRUE(continueButton.isHidden());
        // isAncestorOf is false for the view itself and for no focus at all, so some control
        // inside the screen must hold the keyboard.
        EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
        if (userMovesOn)
            elsewhere->setFocus();
        // The exception has to be stored before finish(), since a finished promise accepts nothing
        // more. This error leads to retryAvailable, which brings Continue back.
        restoration.setException(std::make_exception_ptr(HostedAccountRestoreError::connectionUnavailable()));
        restoration.finish();
        ASSERT_TRUE(runUntil([&] { return session().hostedAccountRestoration().value() == HostedAccountRestoration::retryAvailable; }));
        settle();
        ASSERT_FALSE(continueButton.isHidden());
        EXPECT_EQ(QApplication::focusWidget(), userMovesOn ? static_cast<QWidget *>(elsewhere) : &continueButton);
    }
}

TEST_F(AccountOnboardingViewTest, ReturnClearsTheErrorAndStartsTheInAppSignIn)
{
    open(QStringLiteral("ready-without-account"));
    session().signIn = scenario->heldLoader(QStringLiteral("signIn"));
    // Both loaders are replaced so that the call counts tell which way the sign-in went: one call
    // for signIn and none for signInInBrowser.
    session().signInInBrowser = scenario->heldLoader(QStringLiteral("signInInBrowser"));
    session().setErrorMessage(QStringLiteral("Sign-in failed. The broker did not answer."));
    // Searched from the page, because the notice area lies above the view and not inside it.
    auto *notices = page->findChild<ProductNoticeArea *>();
    ASSERT_TRUE(runUntil([&] { return notices->rows().size() == 1; }));

    // Return is the screen's default wherever no other button holds the focus (a focused button
    // takes it itself, as the desktop's buttons do).
    page->setFocus();
    QTest::keyClick(page.get(), Qt::Key_Return);
    // Checked right after the key press, with no settling: the session clears the error and enters
    // the sign-in at once, while the loader call and the banner's removal are awaited.
    EXPECT_FALSE(session().errorMessage().has_value());
    EXPECT_TRUE(session().isSigningIn());
    EXPECT_TRUE(runUntil([&] { return scenario->hookCalls().value(QStringLiteral("signIn")) == 1; }));
    EXPECT_EQ(scenario->hookCalls().value(QStringLiteral("signInInBrowser")), 0) << "not in the external browser";
    EXPECT_TRUE(runUntil([&] { return notices->rows().isEmpty(); })) << "the error banner stays";
    settle();
    EXPECT_EQ(shownButtons(), (QStringList { kOnboardingOpenInBrowser, kOnboardingCancel, kOnboardingOpenLocal }));

    // Return while signing in starts nothing more.
    QTest::keyClick(page.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(scenario->hookCalls().value(QStringLiteral("signIn")), 1);
}

TEST_F(AccountOnboardingViewTest, EscapeCancelsTheSignInOnlyWhileOneRuns)
{
    open(QStringLiteral("signing-in"));
    QList<Origin> cancellations;
    // Records the origin of each cancellation, so that the test sees both who cancelled and how
    // often.
    session().onCancelSignIn = [&](Origin origin) { cancellations.append(origin); };
    QTest::keyClick(page.get(), Qt::Key_Escape);
    // The session leaves the sign-in during the key press itself; only the buttons below need
    // settle().
    EXPECT_FALSE(session().isSigningIn());
    EXPECT_EQ(cancellations, QList<Origin> { Origin::app });
    settle();
    EXPECT_EQ(shownButtons(), (QStringList { kOnboardingContinue, kOnboardingOpenLocal }));

    // In the start state Escape does nothing.
    QTest::keyClick(page.get(), Qt::Key_Escape);
    // Still the one entry from the first Escape, so the second did not reach the hook.
    EXPECT_EQ(cancellations.size(), 1);
}

TEST_F(AccountOnboardingViewTest, OpenInBrowserMovesTheSignInToTheDefaultBrowser)
{
    open(QStringLiteral("signing-in"));
    child("openInBrowser").click();
    EXPECT_TRUE(runUntil([&] { return scenario->hookCalls().value(QStringLiteral("signInInBrowser")) == 1; }));
    // Moving to the browser keeps the session signing in throughout; just the "Open in browser"
    // button goes away.
    EXPECT_TRUE(session().isSigningIn());
    settle();
    EXPECT_EQ(shownButtons(), (QStringList { kOnboardingCancel, kOnboardingOpenLocal }));
}

TEST_F(AccountOnboardingViewTest, RetryConnectionRunsTheStoredRestorationAgain)
{
    open(QStringLiteral("ready-without-account"));
    ProductPreferences hosted = session().preferences();
    hosted.mode = TranscriptionMode::hosted;
    session().setPreferences(hosted);
    int loads = 0;
    // Counts each run as it begins and then fails, so loads shows how often the session called the
    // loader.
    const ProductSession::AccountLoader unreachable = [&loads]() -> QCoro::Task<ProductAccount> {
        ++loads;
        throw HostedAccountRestoreError::connectionUnavailable();
        // Never reached, but needed: co_return makes the lambda a coroutine. Without it the
        // exception would leave the call itself instead of being delivered through the returned
        // task.
        co_return ProductAccount {};
    };
    session().restoreHostedAccount(false, unreachable, [](const ProductAccount &) {});
    ASSERT_TRUE(runUntil([&] { return session().hostedAccountRestoration().value() == HostedAccountRestoration::retryAvailable; }));
    settle();
    ASSERT_EQ(shownButtons(), (QStringList { kOnboardingContinue, kOnboardingRetry, kOnboardingOpenLocal }));
    child("retryConnection").click();
    // The first restoration made loads 1 and the click makes it 2, without the test passing the
    // loader again: the session kept it from the first call.
    EXPECT_TRUE(runUntil([&] { return loads == 2; }));
}

TEST_F(AccountOnboardingViewTest, OpenLocalLibraryOpensTheLibraryEvenWhenLocalModeIsRefused)
{
    struct Case {
        const char *name;
        bool transitioning;
        // During an account transition the session holds every Library refresh back.
        int refreshes;
    };
    // The scenario starts in hosted mode. When accepted, the click switches to local mode with one
    // refresh and no error; when refused, the mode stays hosted, an error is set and no refresh
    // runs. The Library page opens in both cases.
    for (const Case testCase : { Case { "accepted", false, 1 }, Case { "refused during an account transition", true, 0 } }) {
        SCOPED_TRACE(testCase.name);
        open(QStringLiteral("hosted-retry-available"));
        session().setIsAccountTransitioning(testCase.transitioning);
        child("openLocalLibrary").click();
        EXPECT_EQ(session().page(), ProductPage(ProductPage::library));
        EXPECT_EQ(session().preferences().mode, testCase.transitioning ? TranscriptionMode::hosted : TranscriptionMode::local);
        EXPECT_EQ(session().errorMessage().has_value(), testCase.transitioning);
        // The refresh waits in the fake scheduler, so each pass has to run the pending work before
        // it counts the driver's calls.
        EXPECT_TRUE(runUntil([&] {
            scenario->scheduler().runPending();
            return scenario->driver().callsOf(Member::refresh).size() == testCase.refreshes;
        }));
    }
}

TEST_F(AccountOnboardingViewTest, OpenLocalLibrarySavesLocalModeAndShowsAFailedSave)
{
    for (const bool writable : { true, false }) {
        SCOPED_TRACE(writable ? "the store saves" : "the store cannot save");
        // A new home for each pass, so the blocking file and the saved document of one cannot
        // affect the other.
        TemporaryHome home;
        // A file where the state folder should be: the document cannot be written.
        const QString folder = writable ? home.filePath(QStringLiteral("state")) : home.filePath(QStringLiteral("blocked"));
        if (!writable) {
            // Opening for writing creates an empty file at the folder's path, and a directory
            // cannot be created where a file of that name exists.
            QFile blocker(folder);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        FakeScheduler scheduler;
        auto driver = std::make_shared<FakeSessionDriver>();
        auto store = std::make_shared<PreferencesStore>(folder);
        ProductSession stored(ProductSession::Configuration {
            .driver = driver, .store = store, .isPreview = true, .scheduler = &scheduler, .clipboard = std::make_shared<FakeClipboard>() });
        // Starts from hosted mode so that opening the local Library is a real change of mode that
        // has to be saved.
        ProductPreferences hosted = stored.preferences();
        hosted.mode = TranscriptionMode::hosted;
        stored.setPreferences(hosted);
        // Supplies only the view context. The screen follows the stored session, not this
        // scenario's own.
        SessionScenario context(QStringLiteral("ready-without-account"));
        AccountOnboardingView screen(stored, context.viewContext(desktop));
        screen.findChild<QAbstractButton *>(QStringLiteral("openLocalLibrary"))->click();

        EXPECT_EQ(stored.page(), ProductPage(ProductPage::library));
        // A failed save is reported but does not stop the navigation: the Library page is open
        // either way, and the refresh below is expected in both passes.
        EXPECT_EQ(stored.errorMessage().has_value(), !writable);
        if (writable) {
            // Read back through the store, since the session's own preferences would not show that
            // anything was saved.
            EXPECT_EQ(store->load().mode, TranscriptionMode::local);
        }
        EXPECT_TRUE(runUntil([&] {
            scheduler.runPending();
            return driver->callsOf(Member::refresh).size() == 1;
        }));
    }
}

TEST_F(AccountOnboardingViewTest, CentresANarrowStackWithItsInsetAndPaintsTheGlyphOutsideTheTree)
{
    open(QStringLiteral("hosted-retry-available"));
    const AccessibleGroup &stack = view->stack();
    const int inset = AccountOnboardingView::stackInset;
    // The inset is added outside the maximum width, on both sides, so the content itself can use
    // the full maximum.
    EXPECT_EQ(stack.width(), AccountOnboardingView::maximumStackWidth + 2 * inset);
    // One pixel of tolerance, because halving whole-number sizes rounds.
    EXPECT_LE(std::abs(stack.geometry().center().x() - view->width() / 2), 1);
    EXPECT_LE(std::abs(stack.geometry().center().y() - view->height() / 2), 1);
    // Direct children only, because their geometry is relative to the stack; a deeper widget's
    // would be relative to its own parent.
    for (QWidget *item : stack.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!item->isVisibleTo(view))
            continue;
        EXPECT_GE(item->geometry().left(), inset) << item->objectName().toStdString();
        EXPECT_LE(item->geometry().right(), stack.width() - inset);
    }
    EXPECT_EQ(view->glyphGeometry().top(), stack.geometry().top() + inset);
    EXPECT_EQ(view->glyphGeometry().size(), QSize(36, 36));
    // childAt returns the deepest widget at a point. Getting the stack itself shows that nothing
    // lies there, so the glyph is painted and adds no entry for a screen reader.
    EXPECT_EQ(view->childAt(view->glyphGeometry().center()), &stack) << "the glyph is no widget";

    // One group read by its name, its controls reachable inside it.
    QAccessibleInterface *group = QAccessible::queryAccessibleInterface(const_cast<AccessibleGroup *>(&stack));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Quorvantis account setup"));
    QStringList children;
    for (int index = 0; index < group->childCount(); ++index)
        children.append(group->child(index)->text(QAccessible::Name));
    EXPECT_TRUE(children.contains(kOnboardingContinue)) << children.join(u',').toStdString();
    EXPECT_TRUE(children.contains(QStringLiteral("Welcome to Quorvantis")));

    // In a narrow window every text wraps to its whole height.
    page->resize(300, 600);
    QCoreApplication::sendPostedEvents();
    // The window is now narrower than the stack's usual width, so the stack fills all 300 pixels
    // instead of keeping its size and being cut off.
    EXPECT_EQ(stack.width(), 300);
    for (QLabel *label : stack.findChildren<QLabel *>()) {
        if (label->isVisibleTo(view)) {
            // Compares the height a label got with the height its text needs at its present width;
            // a smaller value would mean clipped lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
}

TEST_F(AccountOnboardingViewTest, TabWalksTheShownControlsAndTheAuditPasses)
{
    const OnboardingScreenCase cases[] = {
        { "ready-without-account", { kOnboardingContinue, kOnboardingOpenLocal }, {} },
        // The connection notice above the screen opens its detail with "More".
        { "hosted-retry-available", { QStringLiteral("More"), kOnboardingContinue, kOnboardingRetry, kOnboardingOpenLocal }, {} },
        { "hosted-restoring", { kOnboardingOpenLocal }, {} },
        { "signing-in", { kOnboardingOpenInBrowser, kOnboardingCancel, kOnboardingOpenLocal }, {} },
        { "signing-in-in-browser", { kOnboardingCancel, kOnboardingOpenLocal }, {} },
    };
    for (const OnboardingScreenCase &testCase : cases) {
        SCOPED_TRACE(testCase.scenario);
        open(QString::fromLatin1(testCase.scenario));
        // Joining the findings and comparing with an empty string prints every one of them when
        // the audit fails, where a check for emptiness would only say that there were some.
        EXPECT_EQ(auditAccessibility(*page).join(u'\n').toStdString(), "");
        // The walk covers the whole page, so the expected order begins with the notice area's
        // button, where there is one, before the screen's own.
        EXPECT_TRUE(walksInOrder(*page, testCase.buttons));
    }
}
}
