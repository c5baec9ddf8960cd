// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockedReasonWarnings.h"

#include "SettingsControls.h"

#include <QuorvantisLib/engine/RecordingEngine.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// Rebuilds a column of warnings from the engine's blocked reasons whenever the filtered list
// differs from the one last built. The engine's change signal triggers the filtering, and
// m_entries holds the list that the widgets on screen stand for.
BlockedReasonWarnings::BlockedReasonWarnings(RecordingEngine &engine, bool triggerHealth, QWidget *parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_triggerHealth(triggerHealth)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_engine, &RecordingEngine::changed, this, &BlockedReasonWarnings::refresh);
    refresh();
}

void BlockedReasonWarnings::refresh()
{
    QList<BlockedReasonEntry> entries;
    for (const BlockedReasonEntry &entry : m_engine.blockedReasonEntries())
        if (entry.isTriggerHealth() == m_triggerHealth)
            entries.append(entry);
    // The engine's signal does not say what changed, so an equal list ends here and the present
    // widgets stay.
    if (entries == m_entries)
        return;
    m_entries = entries;

    // takeAt only detaches an item; the widget it manages must be deleted separately.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const BlockedReasonEntry &entry : m_entries) {
        m_layout->addWidget(new SettingsWarning(entry.message, this));
        if (entry.remedy() != BlockedReasonEntry::Remedy::openAccessibilitySettings)
            continue;
        auto *open = new QPushButton(QStringLiteral("Open Accessibility Settings"), this);
        connect(open, &QPushButton::clicked, &m_engine, &RecordingEngine::openAccessibilitySettings);
        auto *row = new QHBoxLayout;
        row->addWidget(open);
        row->addStretch();
        // The row sits in a widget because the clearing loop deletes widgets: a bare nested layout
        // would leave its button behind.
        auto *holder = new QWidget(this);
        holder->setLayout(row);
        row->setContentsMargins(0, 0, 0, 0);
        m_layout->addWidget(holder);
    }
    setVisible(!m_entries.isEmpty());
    Q_EMIT entriesChanged();
}
