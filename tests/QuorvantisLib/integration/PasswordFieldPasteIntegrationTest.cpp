// SPDX-License-Identifier: GPL-3.0-or-later
// A dictation meant for a text field, with a GTK 3 password entry focused instead, seven hundred
// elements into its window's tree: the paste is refused as secure input, and nothing of the
// field's text, not even its length, is read. Once with the focus event seen by a service that was
// running when the field took the focus, once found by a service started afterwards, and once with
// a field that tells its role later than a quick check waits.
#include "EditorDesktop.h"

#include <QuorvantisPlatform/AccessibilityTrust.h>

#include <QMutex>
#include <QMutexLocker>

namespace {

using namespace std::chrono_literals;

// The desktop's accessibility, noting every text answer it gave: the count, the text, the
// selection and the text of a selection context.
class TextAnswers final : public Accessibility {
public:
    explicit TextAnswers(Accessibility &accessibility)
        : m_accessibility(accessibility)
    {
    }

    QFuture<bool> hasApplication(qint32 pid, Deadline deadline) override
    {
        return m_accessibility.hasApplication(pid, deadline);
    }
    QFuture<std::optional<AccessibleElement>> focusedElement(qint32 pid, Deadline deadline) override
    {
        return m_accessibility.focusedElement(pid, deadline);
    }
    QFuture<PasswordFieldAnswer> focusedElementIsPasswordText(qint32 pid, Deadline deadline) override
    {
        return m_accessibility.focusedElementIsPasswordText(pid, deadline);
    }
    QFuture<std::optional<qsizetype>> characterCount(AccessibleElement element, Deadline deadline) override
    {
        return m_accessibility.characterCount(std::move(element), deadline).then([this](std::optional<qsizetype> count) {
            if (count)
                note(QStringLiteral("count %1").arg(*count));
            return count;
        });
    }
    QFuture<std::optional<QString>> text(AccessibleElement element, Deadline deadline) override
    {
        return noted(m_accessibility.text(std::move(element), deadline));
    }
    QFuture<std::optional<QString>> selectedText(AccessibleElement element, Deadline deadline) override
    {
        return noted(m_accessibility.selectedText(std::move(element), deadline));
    }
    QFuture<std::optional<AccessibleSelectionContext>> selectionContext(qint32 pid, Deadline deadline) override
    {
        return m_accessibility.selectionContext(pid, deadline).then([this](std::optional<AccessibleSelectionContext> context) {
            if (context && (context->text || context->selectedText || context->selection))
                note(context->text.value_or(QString()));
            return context;
        });
    }

    QStringList answers() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_answers;
    }

private:
    QFuture<std::optional<QString>> noted(QFuture<std::optional<QString>> asked)
    {
        return asked.then([this](std::optional<QString> text) {
            if (text)
                note(*text);
            return text;
        });
    }
    void note(const QString &answer)
    {
        const QMutexLocker lock(&m_mutex);
        m_answers.append(answer);
    }

    Accessibility &m_accessibility;
    mutable QMutex m_mutex;
    QStringList m_answers;
};

// The desktop's key poster, counting the paste shortcuts it typed.
class CountedKeystrokes final : public KeystrokePoster {
public:
    explicit CountedKeystrokes(KeystrokePoster &poster)
        : m_poster(poster)
    {
    }
    bool postPaste() override
    {
        ++pastes;
        return m_poster.postPaste();
    }
    bool postReturn(bool withControl) override { return m_poster.postReturn(withControl); }

    int pastes = 0;

private:
    KeystrokePoster &m_poster;
};

const QString kPasswordWindow = QStringLiteral(QUORVANTIS_PASSWORD_WINDOW);
const QString kDictation = QStringLiteral("dictated for another field");

// When the service that pastes starts: before the window, so that it sees the field take the
// focus, or after it.
enum class ServiceStart { beforeTheWindow, afterTheWindow };

class PasswordWindowDesktop : public EditorDesktop {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(requireServices("/usr/bin/python3"));
        ASSERT_TRUE(requestAccessibilityTrust());
    }

    // Whether the window came to the front and joined the accessibility bus.
    bool isShown(Accessibility &accessibility, const EditorProcess &window) const
    {
        return cameToTheFront(window) && runUntil([&] {
                   return waitFor(accessibility.hasApplication(window.pid(), Deadline(systemClock(), systemClock().now() + 1s)));
               }, 20s);
    }

    static constexpr const char *kMissingBindings =
        "the password window never came to the front or joined the accessibility bus (python3-gi and GTK 3's "
        "introspection data are needed: run scripts/install-deps)";
};

class PasswordFieldPaste : public PasswordWindowDesktop, public testing::WithParamInterface<ServiceStart> {};

TEST_P(PasswordFieldPaste, IsRefusedAndReadsNothingOfTheField)
{
    std::unique_ptr<AtspiAccessibility> accessibility;
    if (GetParam() == ServiceStart::beforeTheWindow)
        accessibility = AtspiAccessibility::create();
    EditorProcess window(QStringLiteral("/usr/bin/python3"), {kPasswordWindow}, home.filePath(QStringLiteral("window")));
    ASSERT_TRUE(cameToTheFront(window)) << kMissingBindings;
    if (!accessibility)
        accessibility = AtspiAccessibility::create();
    ASSERT_TRUE(accessibility);
    ASSERT_TRUE(isShown(*accessibility, window)) << kMissingBindings;

    TextAnswers answers(*accessibility);
    CountedKeystrokes keystrokes(*poster);
    const QString status = paste(answers, window, kDictation, &keystrokes);
    EXPECT_TRUE(status.contains(QStringLiteral("secure input"))) << status.toStdString() << '\n' << deliveryLog();
    EXPECT_EQ(keystrokes.pastes, 0) << "the paste shortcut was typed into the password field";
    EXPECT_TRUE(answers.answers().isEmpty())
        << "the password field's text was read: " << answers.answers().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(window.isRunning());
}

INSTANTIATE_TEST_SUITE_P(Services, PasswordFieldPaste,
                         testing::Values(ServiceStart::beforeTheWindow, ServiceStart::afterTheWindow),
                         [](const auto &info) {
                             return std::string(info.param == ServiceStart::beforeTheWindow ? "StartedBeforeTheWindow"
                                                                                            : "StartedAfterTheWindow");
                         });

// The paste waits for a field that is busy after the clipboard was written to tell whether it takes
// a password, within its own bound, and types nothing into it; the transcript stays on the
// clipboard for the user.
TEST_F(PasswordWindowDesktop, APasswordFieldThatTellsItsRoleLateIsNotTypedInto)
{
    const std::unique_ptr<AtspiAccessibility> accessibility = AtspiAccessibility::create();
    ASSERT_TRUE(accessibility);
    EditorProcess window(QStringLiteral("/usr/bin/python3"), {kPasswordWindow, QStringLiteral("--slow-role")},
                         home.filePath(QStringLiteral("window")));
    ASSERT_TRUE(isShown(*accessibility, window)) << kMissingBindings;
    ASSERT_TRUE(runUntil([&] {
        return waitFor(accessibility->focusedElement(window.pid(), Deadline(systemClock(), systemClock().now() + 1s)))
            .has_value();
    }));
    // Once the clipboard changed hands, a quarter of a second is not enough for its answer.
    ASSERT_TRUE(clipboard->setText(QStringLiteral("what the user had copied")));
    ASSERT_TRUE(runUntil([&] {
        return waitFor(accessibility->focusedElementIsPasswordText(window.pid(), Deadline(systemClock(), systemClock().now() + 250ms)))
               == PasswordFieldAnswer::unanswered;
    }, 10s));

    CountedKeystrokes keystrokes(*poster);
    const QString status = paste(*accessibility, window, kDictation, &keystrokes);
    EXPECT_EQ(status, QStringLiteral("This field blocks typing (secure input) \u2014 transcript kept on the clipboard "
                                     "instead of restoring it, press Ctrl+V"))
        << deliveryLog();
    EXPECT_EQ(keystrokes.pastes, 0) << "the paste shortcut was typed into the password field";
    EXPECT_EQ(clipboard->text(), kDictation);
}
}
