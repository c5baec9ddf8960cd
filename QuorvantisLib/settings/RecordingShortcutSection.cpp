// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingShortcutSection.h"

#include "BlockedReasonWarnings.h"
#include "SettingsControls.h"

#include <QuorvantisLib/engine/RecordingEngine.h>

#include <QuorvantisPlatform/HoldKeyEventSource.h>
#include <QuorvantisPlatform/shortcuts/KeySymbols.h>
#include <QuorvantisPlatform/shortcuts/ShortcutRecorder.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the controls for the recording shortcut and the hold key, and passes their changes to the
// engine. The recorder and the reset button exist only when the engine offers global shortcuts;
// the hold key's box and the warnings are made in either case. Shortcut changes end in a new
// trigger check, while the box follows the engine's own value through refresh.
RecordingShortcutSection::RecordingShortcutSection(RecordingEngine &engine, QWidget *parent)
    : QGroupBox(QStringLiteral("Recording Shortcut"), parent)
    , m_engine(engine)
{
    setAccessibleName(title());
    const QString holdKey = holdKeyDisplayName(engine.operations().holdKeyName);

    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Shortcut"), this));
    row->addStretch();
    if (const std::shared_ptr<GlobalShortcuts> &shortcuts = engine.operations().globalShortcuts) {
        m_recorder = new ShortcutRecorder(*shortcuts, RecordingEngine::kRecordingShortcutName,
                                          QStringLiteral("Shortcut"), this);
        // The new combination is ignored here; the engine is only told to check its triggers
        // again.
        m_recorder->onChange = [this](const std::optional<KeyCombination> &) { m_engine.refreshTriggerDiagnostics(); };
        auto *reset = new QPushButton(QStringLiteral("Reset to F5"), this);
        connect(reset, &QPushButton::clicked, this, &RecordingShortcutSection::resetToF5);
        row->addWidget(m_recorder);
        row->addWidget(reset);
    }
    layout->addLayout(row);
    // Made after the shortcut's row, so that Tab reaches it in reading order.
    m_holdKey = new QCheckBox(QStringLiteral("Use %1 as recording key").arg(holdKey), this);
    layout->addWidget(m_holdKey);
    layout->addWidget(secondaryCaption(
        this, QStringLiteral("Hold to record, release to transcribe and paste. %1 needs your desktop's accessibility "
                             "support; the hotkey above needs no permission.")
                  .arg(holdKey)));
    // The flag true selects the reasons about triggers, leaving out the one about the last
    // delivery.
    layout->addWidget(new BlockedReasonWarnings(engine, true, this));

    // clicked comes from the user only, so setChecked in refresh does not call the engine back.
    connect(m_holdKey, &QCheckBox::clicked, &m_engine, &RecordingEngine::setUseFnKey);
    connect(&m_engine, &RecordingEngine::changed, this, &RecordingShortcutSection::refresh);
    refresh();
}

void RecordingShortcutSection::resetToF5()
{
    const std::shared_ptr<GlobalShortcuts> &shortcuts = m_engine.operations().globalShortcuts;
    // The constructor makes no recorder without the package, so there is nothing to reset or
    // redraw.
    if (!shortcuts)
        return;
    // The dereference relies on F5 having a key symbol.
    shortcuts->setCombination(RecordingEngine::kRecordingShortcutName, KeyCombination { *keysymForQtKey(Qt::Key_F5), 0 });
    // The combination was stored without going through the recorder, so the recorder must reload
    // it, and only after the store.
    m_recorder->showStored();
    m_engine.refreshTriggerDiagnostics();
}

void RecordingShortcutSection::refresh()
{
    // Shows the value the engine holds, which also corrects the box if the engine did not take
    // over a click.
    m_holdKey->setChecked(m_engine.useFnKey());
}
