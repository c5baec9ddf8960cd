// SPDX-License-Identifier: GPL-3.0-or-later
// The AT-SPI layer against a real application on the accessibility bus.
#include <QuorvantisPlatform/linux/AtspiAccessibility.h>

#include <tests/support/EditorProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ProbeWindowProcess.h>
#include <tests/support/X11Tool.h>

#include <QuorvantisPlatform/linux/AccessibilityBusStatus.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include <unistd.h>

namespace {
Deadline deadlineIn(std::chrono::milliseconds duration)
{
    return Deadline(systemClock(), systemClock().now() + duration);
}

class AtspiAccessibilityTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_accessibility) << "no accessibility bus: run under scripts/ci-services";
        ASSERT_TRUE(m_window.isReady());
        ASSERT_TRUE(runUntil([this] { return focused().has_value(); }));
    }

    std::optional<AccessibleElement> focused()
    {
        return waitFor(m_accessibility->focusedElement(m_window.pid(), deadlineIn(std::chrono::seconds(1))));
    }

    std::unique_ptr<AtspiAccessibility> m_accessibility = AtspiAccessibility::create();
    ProbeWindowProcess m_window{QStringLiteral(QUORVANTIS_PROBE_WINDOW)};
};

TEST_F(AtspiAccessibilityTest, TellsAPasswordFieldFromAnOrdinaryOne)
{
    const auto deadline = [] { return deadlineIn(std::chrono::seconds(1)); };
    EXPECT_EQ(waitFor(m_accessibility->focusedElementIsPasswordText(m_window.pid(), deadline())),
              PasswordFieldAnswer::notPassword);
    ASSERT_TRUE(m_window.command(QStringLiteral("focus password")));
    EXPECT_EQ(waitFor(m_accessibility->focusedElementIsPasswordText(m_window.pid(), deadline())),
              PasswordFieldAnswer::password);
}

TEST_F(AtspiAccessibilityTest, NeverReadsAPasswordFieldsText)
{
    ASSERT_TRUE(m_window.command(QStringLiteral("password 7")));
    ASSERT_TRUE(runUntil([this] {
        return waitFor(m_accessibility->focusedElementIsPasswordText(m_window.pid(), deadlineIn(std::chrono::seconds(1))))
               == PasswordFieldAnswer::password;
    }));
    const auto element = focused();
    ASSERT_TRUE(element);
    EXPECT_EQ(waitFor(m_accessibility->characterCount(*element, deadlineIn(std::chrono::seconds(1)))), std::nullopt);
    EXPECT_EQ(waitFor(m_accessibility->text(*element, deadlineIn(std::chrono::seconds(1)))), std::nullopt);
    const auto context = waitFor(m_accessibility->selectionContext(m_window.pid(), deadlineIn(std::chrono::seconds(1))));
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->element.isSameElement(*element));
    EXPECT_EQ(context->text, std::nullopt);
    EXPECT_EQ(context->selectedText, std::nullopt);
}

TEST_F(AtspiAccessibilityTest, IdentifiesTheSameFieldAcrossLookupsAndAnotherFieldAsDifferent)
{
    const auto first = focused();
    const auto again = focused();
    ASSERT_TRUE(first && again);
    EXPECT_TRUE(first->isSameElement(*again));
    ASSERT_TRUE(m_window.command(QStringLiteral("focus password")));
    const auto other = focused();
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->isSameElement(*first));
}

TEST_F(AtspiAccessibilityTest, FindsTheFocusedFieldWithoutHavingSeenItsFocusEvent)
{
    ASSERT_TRUE(m_window.command(QStringLiteral("text 4")));
    // A fresh connection has seen no focus event of the running helper.
    m_accessibility.reset();
    m_accessibility = AtspiAccessibility::create();
    const auto element = focused();
    ASSERT_TRUE(element);
    EXPECT_EQ(waitFor(m_accessibility->text(*element, deadlineIn(std::chrono::seconds(1)))), QStringLiteral("xxxx"));
}

TEST_F(AtspiAccessibilityTest, UnknownProcessHasNoFocusedElementAndIsOffTheBus)
{
    EXPECT_FALSE(waitFor(m_accessibility->focusedElement(qint32(getpid()) + 100000, deadlineIn(std::chrono::seconds(1)))));
    EXPECT_EQ(waitFor(m_accessibility->focusedElementIsPasswordText(qint32(getpid()) + 100000,
                                                            deadlineIn(std::chrono::seconds(1)))),
              PasswordFieldAnswer::offTheBus);
}

TEST_F(AtspiAccessibilityTest, ReadsTheFirstSelection)
{
    ASSERT_TRUE(m_window.command(QStringLiteral("text 6")));
    const auto element = focused();
    ASSERT_TRUE(element);
    EXPECT_EQ(waitFor(m_accessibility->characterCount(*element, deadlineIn(std::chrono::seconds(1)))), 6);
    EXPECT_EQ(waitFor(m_accessibility->selectedText(*element, deadlineIn(std::chrono::seconds(1)))), std::nullopt);
}

TEST_F(AtspiAccessibilityTest, ReadsTheSelectionContextInUtf16UnitsOfTheFieldsText)
{
    ASSERT_TRUE(m_window.command(QStringLiteral("select word")));
    const auto field = focused();
    ASSERT_TRUE(field);
    const auto context = waitFor(m_accessibility->selectionContext(m_window.pid(), deadlineIn(std::chrono::seconds(1))));
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->element.isSameElement(*field));
    ASSERT_TRUE(context->window);
    EXPECT_FALSE(context->window->isSameElement(*field));
    // The emoji counts two UTF-16 units, where the service counts one character.
    EXPECT_EQ(context->selection, (AccessibleTextRange{3, 5}));
    EXPECT_EQ(context->selectedText, QStringLiteral("hello"));
    EXPECT_EQ(context->text, QStringLiteral("\U0001F600 hello world"));
    // A plain line edit shows no document.
    EXPECT_EQ(context->elementDocument, std::nullopt);
    EXPECT_EQ(context->windowDocument, std::nullopt);

    EXPECT_FALSE(waitFor(m_accessibility->selectionContext(qint32(getpid()) + 100000, deadlineIn(std::chrono::seconds(1)))));
}

TEST_F(AtspiAccessibilityTest, AStoppedTargetEndsEveryCallByTheDeadline)
{
    const auto element = focused();
    ASSERT_TRUE(element);
    m_window.suspend();
    QElapsedTimer elapsed;
    elapsed.start();
    // The text of an element already found waits for the target up to the deadline, and no longer.
    EXPECT_EQ(waitFor(m_accessibility->text(*element, deadlineIn(std::chrono::milliseconds(250)))), std::nullopt);
    EXPECT_LT(elapsed.restart(), 400);
    // A stopped target is still on the bus: it did not tell, which is no answer.
    EXPECT_EQ(waitFor(m_accessibility->focusedElementIsPasswordText(m_window.pid(), deadlineIn(std::chrono::milliseconds(200)))),
              PasswordFieldAnswer::unanswered);
    EXPECT_LT(elapsed.elapsed(), 400);
}

// A connection that was there when the field took the focus finds it from that event, however many
// elements stand before it: a walk of this window's tree (it cannot be asked for its focused
// elements in one call) stops at its count before the field.
TEST(AtspiFocusEvents, FindTheFieldBehindMoreElementsThanAWalkLooksAt)
{
    const std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    ASSERT_TRUE(accessibility) << "no accessibility bus: run under scripts/ci-services";
    ProbeWindowProcess window{QStringLiteral(QUORVANTIS_PROBE_WINDOW), {QStringLiteral("--labels-ahead")}};
    ASSERT_TRUE(window.isReady());
    ASSERT_TRUE(window.command(QStringLiteral("password 4")));
    // A loaded machine may keep the window from answering within a call's time for a while.
    EXPECT_TRUE(runUntil(
        [&] {
            return waitFor(accessibility->focusedElementIsPasswordText(window.pid(), deadlineIn(std::chrono::seconds(1))))
                   == PasswordFieldAnswer::password;
        },
        std::chrono::seconds(15)));
}

// Toolkits' own tree shapes, found by the walk: a fresh connection has seen no focus event.
struct TreeShape {
    const char *name;
    const char *argument;
};

void PrintTo(const TreeShape &shape, std::ostream *out)
{
    *out << shape.name;
}

class AtspiFocusSearch : public testing::TestWithParam<TreeShape> { };

TEST_P(AtspiFocusSearch, FindsTheFocusedTextFieldOfAnAlreadyFocusedWindow)
{
    ProbeWindowProcess window{QStringLiteral(QUORVANTIS_PROBE_WINDOW), {QString::fromLatin1(GetParam().argument)}};
    ASSERT_TRUE(window.isReady());
    ASSERT_TRUE(window.command(QStringLiteral("text 4")));
    const std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    ASSERT_TRUE(accessibility);
    std::optional<AccessibleElement> element;
    ASSERT_TRUE(runUntil([&] {
        element = waitFor(accessibility->focusedElement(window.pid(), deadlineIn(std::chrono::seconds(1))));
        return element.has_value();
    }));
    EXPECT_EQ(waitFor(accessibility->text(*element, deadlineIn(std::chrono::seconds(1)))), QStringLiteral("xxxx"));
    EXPECT_EQ(waitFor(accessibility->focusedElementIsPasswordText(window.pid(), deadlineIn(std::chrono::seconds(1)))),
              PasswordFieldAnswer::notPassword);
}

INSTANTIATE_TEST_SUITE_P(Shapes, AtspiFocusSearch,
                         testing::Values(TreeShape{"ManyFocusedElementsWithoutText", "--focused-fillers"},
                                         TreeShape{"TextBelowPanelsNotShowing", "--hidden-panels"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Windows that throw part of their tree away and make it anew all the while, as a word processor's
// document does. A search ends by its deadline whatever it met, and the field it found reads.
constexpr std::chrono::milliseconds kSearchTime{250};
constexpr qint64 kLateness = 250;

// Walked by a fresh connection each time, which has seen no focus event: elements vanish between
// the call that named them and the next.
TEST(AtspiChangingTree, AWalkEndsByItsDeadline)
{
    ProbeWindowProcess window{QStringLiteral(QUORVANTIS_PROBE_WINDOW), {QStringLiteral("--rebuilding-labels")}};
    ASSERT_TRUE(window.isReady());
    ASSERT_TRUE(window.command(QStringLiteral("text 4")));
    QElapsedTimer elapsed;
    for (int search = 0; search < 8; ++search) {
        const std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
        ASSERT_TRUE(accessibility) << "no accessibility bus: run under scripts/ci-services";
        elapsed.start();
        const auto element = waitFor(accessibility->focusedElement(window.pid(), deadlineIn(kSearchTime)));
        EXPECT_LT(elapsed.restart(), kSearchTime.count() + kLateness);
        if (!element)
            continue;
        // A busy window may not answer in time; one that does shows its field, not a label.
        if (const auto text = waitFor(accessibility->text(*element, deadlineIn(std::chrono::seconds(1))))) {
            EXPECT_EQ(*text, QStringLiteral("xxxx"));
        }
    }
}

// A GTK 3 application offers each reader a connection of its own, and tells every change of its
// tree there too, while this thread runs its event loop as the application's main thread does:
// only the reader's thread may serve that connection.
TEST(AtspiChangingTree, AnApplicationsOwnConnectionIsServedByTheReaderAlone)
{
    const std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    ASSERT_TRUE(accessibility) << "no accessibility bus: run under scripts/ci-services";
    const QTemporaryDir home;
    EditorProcess window(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUORVANTIS_REBUILDING_WINDOW)}, home.path());
    ASSERT_TRUE(runUntil(
        [&] { return waitFor(accessibility->hasApplication(window.pid(), deadlineIn(std::chrono::seconds(1)))); },
        std::chrono::seconds(20)))
        << "the window never joined the accessibility bus (python3-gi and GTK 3's introspection data are needed)";
    QElapsedTimer elapsed;
    for (int read = 0; read < 20; ++read) {
        elapsed.start();
        const auto element = waitFor(accessibility->focusedElement(window.pid(), deadlineIn(kSearchTime)));
        if (element)
            waitFor(accessibility->text(*element, deadlineIn(kSearchTime)));
        waitFor(accessibility->selectionContext(window.pid(), deadlineIn(kSearchTime)));
        EXPECT_LT(elapsed.elapsed(), 3 * kSearchTime.count() + kLateness);
    }
    EXPECT_TRUE(window.isRunning());
}

// Applications started one after another and read as soon as each is on the bus, while this thread
// runs its event loop all the while as the application's main thread does. Every GTK 3 window
// offers the reader a connection of its own, which libatspi opens while a read waits for an answer;
// only the reader's thread may ever serve it. A few stay open, so that each read also meets the
// connections made before. A loaded machine starts applications slowly, and its bus leaves many
// reads unanswered in their time: no meeting starts after the test's time is spent, a fair number
// must have happened by then, and the reader must have read fields among them.
TEST(AtspiFreshApplications, EachIsReadAsItAppearsWhileTheEventLoopRuns)
{
    constexpr int kMeetings = 100;
    constexpr int kFewestMeetings = 10;
    constexpr std::size_t kOpenAtOnce = 3;
    const QDeadlineTimer testTime(std::chrono::seconds(180));
    const std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    ASSERT_TRUE(accessibility) << "no accessibility bus: run under scripts/ci-services";
    // Qt joins the bus at its start when the desktop's accessibility is on.
    AccessibilityBusStatus::shared().enable();
    const QTemporaryDir home;
    std::deque<std::unique_ptr<EditorProcess>> open;
    int fieldsRead = 0;
    int meetings = 0;
    for (; meetings < kMeetings && !testTime.hasExpired(); ++meetings) {
        // Two GTK windows for each Qt one: the GTK ones bring connections of their own.
        auto window = meetings % 3 == 2
                          ? std::make_unique<EditorProcess>(QStringLiteral(QUORVANTIS_PROBE_WINDOW), QStringList{},
                                                            home.path())
                          : std::make_unique<EditorProcess>(QStringLiteral("/usr/bin/python3"),
                                                            QStringList{QStringLiteral(QUORVANTIS_REBUILDING_WINDOW)},
                                                            home.path());
        const QStringList mapped = x11WindowSearch(
            {QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(window->pid())},
            std::chrono::seconds(20));
        ASSERT_FALSE(mapped.isEmpty()) << "meeting " << meetings << ": no window (python3-gi and GTK 3's introspection data are needed)";
        // Each call waits a bounded time: on a loaded machine the bus may not answer in it for a
        // while, and a meeting may end without the field.
        std::optional<AccessibleElement> element;
        runUntil(
            [&] {
                // The window manager does not always hand a new window the focus while others are
                // open, and a field shows no focus in a window that is not active.
                if (x11Tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) != mapped.first())
                    x11Tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), mapped.first()});
                element = waitFor(accessibility->focusedElement(window->pid(), deadlineIn(kSearchTime)));
                return element.has_value();
            },
            std::chrono::seconds(5));
        if (element && waitFor(accessibility->text(*element, deadlineIn(kSearchTime))))
            ++fieldsRead;
        waitFor(accessibility->selectionContext(window->pid(), deadlineIn(kSearchTime)));
        for (const auto &other : open)
            waitFor(accessibility->focusedElementIsPasswordText(other->pid(), deadlineIn(kSearchTime)));
        open.push_back(std::move(window));
        if (open.size() > kOpenAtOnce)
            open.pop_front();
    }
    EXPECT_GE(meetings, kFewestMeetings);
    EXPECT_GT(fieldsRead, 0);
}
}
