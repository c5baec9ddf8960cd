// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/update/UpdateAvailableDialog.h>

#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/ViewCapture.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace UpdateAvailableDialogTest {

// Shows update offers through the dialog and checks what comes back through its callback, without
// a running event loop. A test builds an item with a version, hands it to the dialog with a
// callback from a replies object, then acts on the message box the dialog exposes. The replies are
// kept as a list, so a missing or repeated answer shows up as well as a wrong one. The cases cover
// ending an offer, replacing it with a newer one and destroying the dialog while it is open.
UpdateItem releaseItem(const QString &version)
{
    UpdateItem item;
    item.version = QVersionNumber::fromString(version);
    item.versionString = version;
    return item;
}

// The answers an offer received.
struct UpdateDialogReplies {
    std::function<void(UpdateChoice)> reply()
    {
        // The callback points back to this object, so the object must stay in place and be alive
        // whenever an answer arrives.
        return [this](UpdateChoice choice) { choices.append(choice); };
    }
    QList<UpdateChoice> choices;
};

// The text must match exactly, so a mnemonic ampersand in a button's text would count as a
// difference. The result is null when nothing matches, and callers that click it straight away
// rely on the button being there.
QAbstractButton *updateDialogButton(QMessageBox &window, const QString &text)
{
    for (QAbstractButton *button : window.buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

TEST(UpdateAvailableDialog, EachWayOfEndingTheOfferAnswersOnce)
{
    struct Case {
        const char *name;
        std::function<void(QMessageBox &)> act;
        UpdateChoice expected;
    };
    const Case cases[] = {
        { "Install", [](QMessageBox &window) { updateDialogButton(window, u"Install"_s)->click(); }, UpdateChoice::install },
        { "Return takes the default, Install",
          [](QMessageBox &window) { QTest::keyClick(&window, Qt::Key_Return); }, UpdateChoice::install },
        { "Skip This Version", [](QMessageBox &window) { updateDialogButton(window, u"Skip This Version"_s)->click(); },
          UpdateChoice::skip },
        { "Not Now", [](QMessageBox &window) { updateDialogButton(window, u"Not Now"_s)->click(); },
          UpdateChoice::dismiss },
        { "Escape", [](QMessageBox &window) { QTest::keyClick(&window, Qt::Key_Escape); }, UpdateChoice::dismiss },
        { "the window closed", [](QMessageBox &window) { window.close(); }, UpdateChoice::dismiss },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        UpdateAvailableDialog dialog;
        UpdateDialogReplies replies;
        dialog.showUpdateFound(releaseItem(u"2.4.1"_s), replies.reply());
        // Becomes null once the window is destroyed, which lets the check after the answer tell a
        // deleted window from a hidden one.
        QPointer<QMessageBox> window = dialog.window();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->text(), u"Quorvantis 2.4.1 is available."_s);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isModal()) << "the rest of the application stays usable";
        for (const QString &name : { u"Install"_s, u"Skip This Version"_s, u"Not Now"_s })
            ASSERT_TRUE(updateDialogButton(*window, name)) << name.toStdString();

        row.act(*window);
        // A deferred delete waits for an event loop, and none runs here, so it is delivered by
        // hand before the pointer is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Comparing the whole list checks the count too: a click that answered and then answered
        // again as the window closed would leave two entries.
        EXPECT_EQ(replies.choices, QList<UpdateChoice> { row.expected });
        EXPECT_FALSE(window) << "the window leaves once answered";
        EXPECT_EQ(dialog.window(), nullptr);
    }
}

// The offer as a person meets it: drawn light and dark in <build>/ui-checks/update, every button
// reached by Tab and named for a screen reader.
TEST(UpdateAvailableDialog, TheOfferIsDrawnReadAndWalkedByKeyboard)
{
    UpdateAvailableDialog dialog;
    UpdateDialogReplies replies;
    dialog.showUpdateFound(releaseItem(u"2.4.1"_s), replies.reply());
    QMessageBox &window = *dialog.window();
    window.adjustSize();
    ViewCapture capture(u"update"_s);
    EXPECT_TRUE(capture.capture(window, window.size(), u"update-available"_s));
    EXPECT_EQ(auditAccessibility(window).join(u'\n').toStdString(), "");
    const QList<QWidget *> stops = tabStops(window);
    QStringList names;
    for (QWidget *stop : stops)
        names.append(accessibleName(*stop));
    // Sorted, so the check is on which buttons Tab reaches and not on their order.
    names.sort();
    EXPECT_EQ(names, (QStringList { u"Install"_s, u"Not Now"_s, u"Skip This Version"_s }));
    EXPECT_TRUE(replies.choices.isEmpty());
}

TEST(UpdateAvailableDialog, ANewerOfferAnswersTheOneShownNotNow)
{
    UpdateAvailableDialog dialog;
    UpdateDialogReplies first;
    UpdateDialogReplies second;
    dialog.showUpdateFound(releaseItem(u"2.0"_s), first.reply());
    dialog.showUpdateFound(releaseItem(u"2.1"_s), second.reply());
    // No events are processed between the two calls, so the first offer has to be answered inside
    // the second call.
    EXPECT_EQ(first.choices, QList<UpdateChoice> { UpdateChoice::dismiss });
    ASSERT_TRUE(dialog.window());
    EXPECT_EQ(dialog.window()->text(), u"Quorvantis 2.1 is available."_s);
    updateDialogButton(*dialog.window(), u"Install"_s)->click();
    EXPECT_EQ(second.choices, QList<UpdateChoice> { UpdateChoice::install });
    EXPECT_EQ(first.choices.size(), 1);
}

TEST(UpdateAvailableDialog, AnOfferShownWhenTheDialogGoesIsWithdrawnWithoutAnAnswer)
{
    UpdateDialogReplies replies;
    // Declared outside the inner scope so that it can still be read after the dialog is gone.
    QPointer<QMessageBox> window;
    {
        UpdateAvailableDialog dialog;
        dialog.showUpdateFound(releaseItem(u"2.0"_s), replies.reply());
        window = dialog.window();
    }
    // Nothing delivers deferred deletes here, so the window has to be destroyed along with the
    // dialog and not left for a later turn.
    EXPECT_FALSE(window);
    EXPECT_TRUE(replies.choices.isEmpty());
}

} // namespace UpdateAvailableDialogTest
