// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShortcutCheckSheet.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Check = RecordingShortcutSetup::Check;

// A closed check keeps the text of a listening one, so the message does not jump if a refresh
// falls between the end of the check and the sheet's removal. Each state returns from the switch;
// a new state needs its own case, or it would run into Q_UNREACHABLE, which is undefined behaviour
// in a release build.
QString ShortcutCheckSheet::message(Check check, RecordingShortcutTrigger trigger, const QString &tapKey)
{
    switch (check) {
    case Check::closed:
    case Check::listening:
        if (trigger == RecordingShortcutTrigger::functionKey)
            return tr("Quickly tap and release %1 once.").arg(tapKey);
        return tr("Press and release your shortcut once.");
    case Check::received:
        return tr("Shortcut detected. Choose Done, then tap it once to start recording and again to stop.");
    case Check::notDetected:
        return tr("Quorvantis did not receive the shortcut. Try again or choose another shortcut.");
    }
    Q_UNREACHABLE();
}

// Trigger and tap key are copied, while the setup is kept by reference and must outlive the sheet.
ShortcutCheckSheet::ShortcutCheckSheet(RecordingShortcutSetup &setup, RecordingShortcutTrigger trigger,
    const QString &tapKey, QWidget *parent)
    : QDialog(parent)
    , m_setup(setup)
    , m_trigger(trigger)
    , m_tapKey(tapKey)
    , m_message(new QLabel)
    , m_tryAgain(new QPushButton(tr("Try again")))
    , m_done(new QPushButton(tr("Done")))
{
    setWindowTitle(tr("Test shortcut"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setFont(productFont(ProductMetrics::body));

    auto *title = new QLabel(tr("Test shortcut"));
    title->setFont(productFont(titleSize, QFont::Medium));
    m_message->setAccessibleName(tr("Shortcut test result"));
    m_message->setWordWrap(true);
    // Plain text keeps Qt from reading markup into the message, which has the key's name inserted.
    m_message->setTextFormat(Qt::PlainText);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    layout->addWidget(title);
    layout->addWidget(m_message);
    // With the tap key the note is not made and m_keyNote stays null, as advice on another key
    // combination would not apply.
    if (trigger == RecordingShortcutTrigger::custom) {
        m_keyNote = SecondaryLabel::small(tr("If pressing F5 does something else, choose a different key combination."));
        m_keyNote->setWordWrap(true);
        layout->addWidget(m_keyNote);
    }
    auto *scope = SecondaryLabel::small(tr("This check tests key detection without recording or pasting."));
    scope->setWordWrap(true);
    layout->addWidget(scope);

    for (QPushButton *button : { m_tryAgain, m_done }) {
        button->setFont(productFont(ProductMetrics::metadata));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // click one. A key pressed during the test must not close the sheet or start the check
        // again that way.
        button->setAutoDefault(false);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_tryAgain);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    layout->addLayout(buttons);

    // Done, Escape and the window manager's close all reject, which is the end of the check.
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    // Connected to rejected rather than to Done, so each way of rejecting ends the check through
    // this one place.
    connect(this, &QDialog::rejected, this, [this] { m_setup.finishCheck(); });
    // The sheet stays open: the new check changes the setup, and refresh() then puts the
    // instructions back and hides this button.
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { m_setup.beginCheck(); });
    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    // Only the setup needs watching, since the trigger and the key's name are fixed for the
    // sheet's lifetime.
    refresher->watch(&m_setup, &RecordingShortcutSetup::changed);
    refresh();
}

void ShortcutCheckSheet::refresh()
{
    const QString text = message(m_setup.check(), m_trigger, m_tapKey);
    m_message->setText(text);
    // Read by name over the accessibility bus, the label carries its text as its description.
    m_message->setAccessibleDescription(text);
    // A retry is offered in this one state. After a click "Try again" may still hold the focus
    // when the new check starts listening, which is the case handled next.
    const bool canRetry = m_setup.check() == Check::notDetected;
    // The focus leaves "Try again" before it goes, so Escape and Tab keep working.
    if (!canRetry && m_tryAgain->hasFocus())
        m_done->setFocus();
    m_tryAgain->setVisible(canRetry);
}
