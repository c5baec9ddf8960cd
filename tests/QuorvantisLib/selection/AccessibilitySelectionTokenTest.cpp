// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/selection/AccessibilitySelectionRules.h>
#include <QuorvantisLib/selection/AccessibilitySelectionToken.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeAccessibility.h>
#include <tests/support/FakeScheduler.h>

#include <gtest/gtest.h>

#include <functional>

namespace {
constexpr qint32 kSelectionPid = 5150;

// All elements share the same first value and differ by path alone, so another path makes another
// element.
AccessibleElement selectionElement(const QString &path)
{
    return {QStringLiteral(":1.9"), path, nullptr};
}

// A text field in a window of a document, "hello" selected in "Say hello."
AccessibleSelectionContext selectionField()
{
    // The range counts from 0: "Say " takes up units 0 to 3, so "hello" is at location 4 with
    // length 5. The range, the selected text and the text agree with one another, and a test then
    // breaks or changes what it is about.
    return {
        .element = selectionElement(QStringLiteral("/field")),
        .window = selectionElement(QStringLiteral("/window")),
        .elementDocument = QStringLiteral("file:///notes.txt"),
        .windowDocument = std::nullopt,
        .elementIdentifier = QStringLiteral("body"),
        .selection = AccessibleTextRange{4, 5},
        .selectedText = QStringLiteral("hello"),
        .text = QStringLiteral("Say hello."),
    };
}

struct SelectionCaptureCase {
    const char *name;
    // Applied to a fresh context for each row, so changes do not add up.
    std::function<void(AccessibleSelectionContext &)> change;
    std::optional<AccessibilitySelectionToken::Identity> expected; // none: no token
};

// Expects the usual field and window; the document has to be passed with its "document:" prefix,
// as the token stores it.
AccessibilitySelectionToken::Identity selectionIdentity(QString document, qsizetype location, qsizetype length,
                                                        QString text)
{
    return {selectionElement(QStringLiteral("/field")), selectionElement(QStringLiteral("/window")),
            std::move(document), location, length, std::move(text)};
}

class AccessibilitySelectionTokenTest : public testing::Test {
protected:
    // Runs the capture task to its end and returns its token, or null when the selection does not
    // qualify.
    std::shared_ptr<const AccessibilitySelectionToken> capture()
    {
        return waitForTask(AccessibilitySelectionToken::capture(m_accessibility, kSelectionPid, m_clock));
    }

    FakeAccessibility m_accessibility;
    FakeClock m_clock;
};

// A token needs a window, a document that is not blank, a range that is not empty, and a text that
// fits the range. The field's own document comes before the window's. The text is taken from the
// selected text if there is one, and cut out of the field's value only if there is none.
TEST_F(AccessibilitySelectionTokenTest, CapturesOnlyACompleteSelectionOfADocument)
{
    const QString eleven = QStringLiteral("Hello world"); // 11 UTF-16 units
    // A selected text of the wrong length is refused outright, with no falling back to the value.
    // Blanks count as text here, and lengths are in UTF-16 units: the emoji takes 2 and the
    // exclamation mark 1, which gives the range of 3.
    const std::vector<SelectionCaptureCase> cases = {
        {"a field of a document", [](auto &) {},
         selectionIdentity(QStringLiteral("document:file:///notes.txt"), 4, 5, QStringLiteral("hello"))},
        {"the window's document when the field has none",
         [](auto &c) {
             // The usual window has no document of its own, so both have to be changed here.
             // Clearing the field's document alone, as in the next row, leaves none at all.
             c.elementDocument.reset();
             c.windowDocument = QStringLiteral("file:///w");
         },
         selectionIdentity(QStringLiteral("document:file:///w"), 4, 5, QStringLiteral("hello"))},
        {"no document on the field or its window, whatever its identifier",
         [](auto &c) { c.elementDocument.reset(); }, std::nullopt},
        {"a document of blanks", [](auto &c) { c.elementDocument = QStringLiteral(" \n\t"); }, std::nullopt},
        {"blanks around the document stay",
         [](auto &c) { c.elementDocument = QStringLiteral(" a.txt\n"); },
         selectionIdentity(QStringLiteral("document: a.txt\n"), 4, 5, QStringLiteral("hello"))},
        {"no window", [](auto &c) { c.window.reset(); }, std::nullopt},
        {"a caret", [](auto &c) { c.selection = AccessibleTextRange{4, 0}; }, std::nullopt},
        {"no range", [](auto &c) { c.selection.reset(); }, std::nullopt},
        {"a selected text of another length, though the value would fit",
         [](auto &c) { c.selectedText = QStringLiteral("hell"); }, std::nullopt},
        {"the value's last five units without a selected text",
         [eleven](auto &c) {
             c.selectedText.reset();
             c.text = eleven;
             // 6 + 5 = 11 ends exactly at the end of the value, which is still allowed.
             c.selection = AccessibleTextRange{6, 5};
         },
         selectionIdentity(QStringLiteral("document:file:///notes.txt"), 6, 5, QStringLiteral("world"))},
        {"a range past the value's end",
         [eleven](auto &c) {
             c.selectedText.reset();
             c.text = eleven;
             // 8 + 5 = 13 goes past the 11 units; the range is refused, not shortened to what is
             // there.
             c.selection = AccessibleTextRange{8, 5};
         },
         std::nullopt},
        {"neither a selected text nor a value",
         [](auto &c) {
             c.selectedText.reset();
             c.text.reset();
         },
         std::nullopt},
        {"a selection of blanks and line breaks is still captured",
         [](auto &c) {
             c.selectedText = QStringLiteral(" \n ");
             c.selection = AccessibleTextRange{0, 3};
         },
         selectionIdentity(QStringLiteral("document:file:///notes.txt"), 0, 3, QStringLiteral(" \n "))},
        {"units outside the basic plane count twice",
         [](auto &c) {
             c.selectedText = QStringLiteral("\U0001F600!");
             c.selection = AccessibleTextRange{0, 3};
         },
         selectionIdentity(QStringLiteral("document:file:///notes.txt"), 0, 3, QStringLiteral("\U0001F600!"))},
    };
    for (const SelectionCaptureCase &row : cases) {
        SCOPED_TRACE(row.name);
        AccessibleSelectionContext context = selectionField();
        row.change(context);
        m_accessibility.selections[kSelectionPid] = context;
        const auto token = capture();
        // Ends the test on a mismatch, so the expected identity below is read only when there is
        // one.
        ASSERT_EQ(token != nullptr, row.expected.has_value());
        if (token) {
            EXPECT_EQ(token->identity(), *row.expected);
        }
    }
}

TEST_F(AccessibilitySelectionTokenTest, NoTokenWithoutAFocusedElementAndEveryReadHasADeadline)
{
    // No selection was set for the process, which stands for having no focused element.
    EXPECT_EQ(capture(), nullptr);
    ASSERT_EQ(m_accessibility.deadlines.size(), 1u);
    // The deadline is handed over even though the read finds nothing. The fake clock has not moved
    // since, so its present time can be used for the comparison.
    EXPECT_EQ(m_accessibility.deadlines.front(), m_clock.now() + AccessibilitySelectionToken::kReadBudget);
}

TEST_F(AccessibilitySelectionTokenTest, MatchesOnlyTheSameSelectionStill)
{
    m_accessibility.selections[kSelectionPid] = selectionField();
    // Captured once and then compared with each changed state; the token keeps its own identity,
    // whatever the application shows later.
    const auto token = capture();
    ASSERT_NE(token, nullptr);
    EXPECT_TRUE(waitForTask(token->matchesCurrentSelection(m_accessibility, kSelectionPid, m_clock)));

    // Each row alters one thing and leaves the rest equal. "world" has the same length as "hello",
    // so only the text tells them apart, and the range {5, 5} keeps both length and text, so only
    // the location does.
    const std::vector<std::pair<const char *, std::function<void(AccessibleSelectionContext &)>>> changes = {
        {"text", [](auto &c) { c.selectedText = QStringLiteral("world"); }},
        {"range", [](auto &c) { c.selection = AccessibleTextRange{5, 5}; }},
        {"element", [](auto &c) { c.element = selectionElement(QStringLiteral("/other-field")); }},
        {"window", [](auto &c) { c.window = selectionElement(QStringLiteral("/other-window")); }},
        {"document", [](auto &c) { c.elementDocument = QStringLiteral("file:///other.txt"); }},
        {"selection gone", [](auto &c) { c.selection.reset(); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        AccessibleSelectionContext context = selectionField();
        change(context);
        m_accessibility.selections[kSelectionPid] = context;
        EXPECT_FALSE(waitForTask(token->matchesCurrentSelection(m_accessibility, kSelectionPid, m_clock)));
    }
    m_accessibility.selections.erase(kSelectionPid);
    // With no focused element left the answer is a plain no.
    EXPECT_FALSE(waitForTask(token->matchesCurrentSelection(m_accessibility, kSelectionPid, m_clock)));
}

// The text comes back with its blanks untouched, but one of nothing but blanks is refused, and the
// no-break space counts as a blank. A token is less strict there: it is captured for a blank
// selection too.
TEST(AccessibilitySelectionRulesTest, ValidSelectionNeedsTheTargetInFrontAndSomeText)
{
    EXPECT_EQ(validAccessibilitySelection(QStringLiteral(" hi\n"), true), QStringLiteral(" hi\n"));
    // Text alone is not enough when the target is not in front.
    EXPECT_EQ(validAccessibilitySelection(QStringLiteral("hi"), false), std::nullopt);
    EXPECT_EQ(validAccessibilitySelection(QStringLiteral(" \n\t\u00a0"), true), std::nullopt);
    EXPECT_EQ(validAccessibilitySelection(std::nullopt, true), std::nullopt);
}
}
