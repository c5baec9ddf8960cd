// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingShortcutSettings.h"

#include "ShortcutAvailabilityRow.h"
#include "ShortcutCheckSheet.h"
#include "ShortcutRecorderPlaceholder.h"

#include <QuorvantisPlatform/HoldKeyEventSource.h>
#include <QuorvantisPlatform/shortcuts/KeySymbols.h>
#include <QuorvantisPlatform/shortcuts/ShortcutRecorder.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/setup/RecordingShortcutSetup.h>
#include <QuorvantisViews/settings/SettingsPickerRow.h>
#include <QuorvantisViews/settings/SettingsSwitch.h>
#include <QuorvantisViews/settings/SettingsSwitchRow.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Availability = RecordingShortcutSetup::Availability;

namespace {
// Wrapping lets a long note break within the column's width. The text may be left out:
// m_triggerNote starts empty and gets its first text from refresh().
SecondaryLabel *shortcutNoteLabel(const QString &text = {})
{
    SecondaryLabel *label = SecondaryLabel::small(text);
    label->setWordWrap(true);
    return label;
}
}

// Row label, notes and test sheet take the tap key's name from here, so they agree on what the key
// is called.
QString RecordingShortcutSettings::tapKeyName()
{
    return holdKeyDisplayName(QString(kDefaultHoldKeyName));
}

// The tap key is tested first, so a preview with that trigger still shows the tap instructions;
// the preview text only replaces the one for a key combination. The single arg() call fills all
// three %1 places.
QString RecordingShortcutSettings::note(RecordingShortcutTrigger trigger, bool preview)
{
    if (trigger == RecordingShortcutTrigger::functionKey)
        return tr("Quickly tap and release %1 to start. Tap again to stop. Holding %1 does not record; %1 "
                  "combinations remain available for other keyboard shortcuts.")
            .arg(tapKeyName());
    if (preview)
        return tr("Shortcut recording is unavailable in previews.");
    return tr("Tap your shortcut to start or stop. If pressing F5 does something else, choose another shortcut.");
}

// The recorder, useF5() and recorderChanged() must use this same name, or one would store a
// combination that the others neither show nor disable.
QString RecordingShortcutSettings::shortcutName()
{
    return ProductIdentity::bundleIdentifier() + QStringLiteral(".toggleRecording");
}

// The session must have a shortcut setup that outlives this view: the pointer is dereferenced here
// and kept as a reference. `shortcuts` may be null, which leads to the placeholder just as a
// preview does.
RecordingShortcutSettings::RecordingShortcutSettings(ProductSession &session,
    std::shared_ptr<GlobalShortcuts> shortcuts, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_setup(*session.shortcutSetup())
    , m_shortcuts(std::move(shortcuts))
    , m_enableRow(new SettingsSwitchRow(session, tr("Enable recording shortcut"), std::nullopt,
          &ProductPreferences::recordingShortcutEnabled))
    , m_disabledNote(
          shortcutNoteLabel(tr("Choose a shortcut after enabling it. No key combination is assigned by default.")))
    , m_triggerRow(SettingsPickerRow::forPreference<RecordingShortcutTrigger>(session, tr("Record with"),
          tr("Recording shortcut type"),
          { { tr("Keyboard shortcut"), RecordingShortcutTrigger::custom },
              { tr("%1 key").arg(tapKeyName()), RecordingShortcutTrigger::functionKey } },
          &ProductPreferences::recordingShortcutTrigger))
    , m_keyRow(new QWidget)
    , m_useF5(new QPushButton(tr("Use F5")))
    , m_triggerNote(shortcutNoteLabel())
    , m_availability(new ShortcutAvailabilityRow(m_setup, session))
{
    setFont(productFont(ProductMetrics::body));
    // The rows sit in this section's column; the switch keeps room for its focus ring.
    const int ring = SettingsSwitch::ringOutset;
    m_enableRow->layout()->setContentsMargins(0, ring, ring, ring);
    m_triggerRow->layout()->setContentsMargins(0, 0, 0, 0);

    // The layout sits on m_keyRow itself, so what is added becomes its child and refresh() can
    // hide label, recorder and button by hiding that one row.
    auto *keys = new QHBoxLayout(m_keyRow);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->addWidget(new QLabel(tr("Start / stop recording")));
    keys->addStretch(1);
    // Exactly one of m_placeholder and m_recorder is set here, the other stays null; code that
    // uses the recorder later has to test it.
    if (m_session.isPreview() || !m_shortcuts) {
        m_placeholder = new ShortcutRecorderPlaceholder;
        keys->addWidget(m_placeholder);
    } else {
        m_recorder = new ShortcutRecorder(*m_shortcuts, shortcutName(), tr("Recording shortcut"));
        m_recorder->onChange = [this](std::optional<KeyCombination> combination) { recorderChanged(combination); };
        keys->addWidget(m_recorder);
    }
    m_useF5->setAccessibleName(tr("Use F5 recording shortcut"));
    m_useF5->setFont(productFont(ProductMetrics::metadata));
    // Only a preview disables the button. The other cases in which F5 must not be stored are
    // caught in useF5(), which is public and can be called without a click.
    m_useF5->setEnabled(!m_session.isPreview());
    keys->addWidget(m_useF5);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // The order of this list is the order from top to bottom. Adding the rows also makes them
    // children of this view, which then owns them.
    for (QWidget *item : std::initializer_list<QWidget *> {
             m_enableRow, m_disabledNote, m_triggerRow, m_keyRow, m_triggerNote, m_availability })
        layout->addWidget(item);

    // The session is watched for the preferences and the setup for the state of the check. The
    // direct refresh() at the end gives the rows their text and visibility before anything has
    // changed.
    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    connect(m_useF5, &QPushButton::clicked, this, &RecordingShortcutSettings::useF5);
    refresher->watch(&m_session, &ProductSession::changed);
    refresher->watch(&m_setup, &RecordingShortcutSetup::changed);
    refresh();
}

RecordingShortcutSettings::~RecordingShortcutSettings() = default;

// QPointer casts to the sheet's class, which the header only declares, so the body needs this
// file's includes. The result is null before a sheet is opened and again after it was dismissed or
// destroyed.
ShortcutCheckSheet *RecordingShortcutSettings::checkSheet() const
{
    return m_sheet;
}

void RecordingShortcutSettings::useF5()
{
    const ProductPreferences &preferences = m_session.preferences();
    // Nothing is stored unless the shortcut is on and set to a key combination; otherwise F5 would
    // be saved for a shortcut that is not in use.
    if (m_session.isPreview() || !m_shortcuts || !preferences.recordingShortcutEnabled
        || preferences.recordingShortcutTrigger != RecordingShortcutTrigger::custom)
        return;
    // The lookup must know F5, since its result is dereferenced directly. The 0 stands for no
    // modifiers.
    m_shortcuts->setCombination(shortcutName(), KeyCombination { *keysymForQtKey(Qt::Key_F5), 0 });
    // The combination was stored without the recorder's part, so the recorder is told to show the
    // stored one.
    if (m_recorder)
        m_recorder->showStored();
    // An open check and an earlier verified gesture belong to the previous combination. Both are
    // dropped before the new one is reported as configured, so an old test result is not taken for
    // F5.
    m_setup.finishCheck();
    m_setup.setGestureVerified(false);
    m_setup.setAvailability(Availability::configured);
}

// Reached through the recorder's callback, and the recorder is only made when m_shortcuts is set,
// so the package can be used here without a null test.
void RecordingShortcutSettings::recorderChanged(const std::optional<KeyCombination> &combination)
{
    const ProductPreferences &preferences = m_session.preferences();
    if (preferences.recordingShortcutEnabled && preferences.recordingShortcutTrigger == RecordingShortcutTrigger::custom
        && !m_session.isPreview()) {
        // The package takes a newly stored combination as the enabled name's hot key at once.
        m_setup.finishCheck();
        m_setup.setGestureVerified(false);
        // An empty combination means that none is left: recording F6 gives configured, clearing it
        // gives chooseShortcut.
        m_setup.setAvailability(combination ? Availability::configured : Availability::chooseShortcut);
        return;
    }
    // Recorded while the shortcut is off or the tap key is chosen: it must not act as a hot key.
    m_shortcuts->disable({ shortcutName() });
}

// finishCheck() is called here whether or not a check is open, so it has to tolerate being called
// without one.
void RecordingShortcutSettings::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The pane was left or the window closed (a minimised window keeps its check).
    if (!event->spontaneous())
        m_setup.finishCheck();
}

// Everything shown is derived anew from the preferences and the setup. With the shortcut on and
// the tap key chosen, for example, the trigger row, its note and the availability row show, while
// the disabled note and the key row are hidden.
void RecordingShortcutSettings::refresh()
{
    const ProductPreferences &preferences = m_session.preferences();
    const bool enabled = preferences.recordingShortcutEnabled;
    const RecordingShortcutTrigger trigger = preferences.recordingShortcutTrigger;
    m_disabledNote->setVisible(!enabled);
    m_triggerRow->setVisible(enabled);
    m_keyRow->setVisible(enabled && trigger == RecordingShortcutTrigger::custom);
    m_triggerNote->setText(note(trigger, m_session.isPreview()));
    m_triggerNote->setVisible(enabled);
    m_availability->setVisible(enabled);
    // The sheet follows the setup's state, not a click. Both branches return early when there is
    // nothing to do, so repeated refreshes neither stack sheets nor dismiss one twice.
    if (m_setup.isChecking())
        presentSheet();
    else
        dismissSheet();
}

void RecordingShortcutSettings::presentSheet()
{
    // A view that is not visible opens no sheet, even if a check is running; a later refresh()
    // while it is visible can still do so.
    if (m_sheet || !isVisible())
        return;
    m_sheet = new ShortcutCheckSheet(m_setup, m_session.preferences().recordingShortcutTrigger, tapKeyName(), this);
    // open() returns at once, unlike exec(), so refresh() is not held up while the sheet is shown.
    m_sheet->open();
}

void RecordingShortcutSettings::dismissSheet()
{
    if (!m_sheet)
        return;
    // Hidden, not rejected: the check is closed already.
    ShortcutCheckSheet *sheet = m_sheet;
    // The pointer is cleared first, so a refresh() set off by the hiding finds no sheet to
    // dismiss. Deletion is deferred because this can be reached from the sheet's own signal: Done
    // rejects, finishCheck() changes the setup, and that change leads to refresh().
    m_sheet.clear();
    sheet->hide();
    sheet->deleteLater();
}
