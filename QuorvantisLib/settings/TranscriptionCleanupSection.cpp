// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptionCleanupSection.h"

#include "SettingsControls.h"

#include <QuorvantisLib/projects/PostProcessingMode.h>
#include <QuorvantisLib/projects/ProjectStore.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Edits two fields of the project store's settings, the mode and the prompt, and keeps the
// controls in step with the store. A click or a text change goes to setMode() or setPrompt(),
// which drop a value the store already holds and pass others to saveChange(). In the other
// direction, the store's change signal runs refresh(), which sets the controls without causing
// another save.
const QString kCleanupCaption = QStringLiteral("Instructions for post-transcription cleanup and formatting.");

}

TranscriptionCleanupSection::TranscriptionCleanupSection(ProjectStore &store, QWidget *parent)
    : QGroupBox(QStringLiteral("Transcription Cleanup"), parent)
    , m_store(store)
    , m_modes(new QButtonGroup(this))
    , m_prompt(new QPlainTextEdit(this))
{
    setAccessibleName(title());
    m_modes->setExclusive(true);
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (const PostProcessingMode &mode : PostProcessingMode::allCases()) {
        auto *segment = new QPushButton(mode.label(), this);
        segment->setCheckable(true);
        // The id links a segment to the stored mode: the click handler saves it, and refresh()
        // compares it with the settings.
        segment->setProperty("modeId", mode.id());
        m_modes->addButton(segment);
        segments->addWidget(segment);
    }
    // The editor is made first but sits below the modes: Tab reaches it after them.
    QWidget::setTabOrder(m_modes->buttons().constLast(), m_prompt);
    auto *modeRow = new QHBoxLayout;
    auto *modeTitle = new QLabel(QStringLiteral("Mode"), this);
    modeRow->addWidget(modeTitle);
    modeRow->addStretch();
    modeRow->addLayout(segments);

    m_prompt->setFixedHeight(80);
    // Tab moves on to the next control instead of typing a tab character into the instructions.
    m_prompt->setTabChangesFocus(true);
    m_prompt->setAccessibleName(kCleanupCaption);
    m_prompt->setFrameShape(QFrame::StyledPanel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(modeRow);
    layout->addWidget(m_prompt);
    layout->addWidget(secondaryCaption(this, kCleanupCaption));

    // buttonClicked is not emitted for setChecked(), so refresh() can select a segment without
    // saving.
    connect(m_modes, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton *button) { setMode(button->property("modeId").toString()); });
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] { setPrompt(m_prompt->toPlainText()); });
    connect(&m_store, &ProjectStore::changed, this, &TranscriptionCleanupSection::refresh);
    refresh();
}

// Clicking the segment that is already selected changes nothing and so does not save.
void TranscriptionCleanupSection::setMode(const QString &mode)
{
    if (mode != m_store.settings().postProcessingMode)
        saveChange([&mode](ProjectSettings &settings) { settings.postProcessingMode = mode; });
}

void TranscriptionCleanupSection::setPrompt(const QString &prompt)
{
    if (prompt != m_store.settings().globalSystemPrompt)
        saveChange([&prompt](ProjectSettings &settings) { settings.globalSystemPrompt = prompt; });
}

void TranscriptionCleanupSection::saveChange(const std::function<void(ProjectSettings &)> &edit)
{
    // The edit is made on a copy, which leaves the other settings as they are and reaches the
    // store in one assignment. The copy is assigned before the save, and nothing here takes it
    // back if the save throws.
    ProjectSettings settings = m_store.settings();
    edit(settings);
    m_store.setSettings(settings);
    try {
        m_store.save();
    } catch (const std::exception &) {
        // The store keeps the message for the settings' error alert.
    }
}

// Runs at construction and on each change of the store, including those that this section's own
// edits bring about.
void TranscriptionCleanupSection::refresh()
{
    setEnabled(m_store.canMutateProjects());
    const ProjectSettings &settings = m_store.settings();
    for (QAbstractButton *segment : m_modes->buttons())
        if (segment->property("modeId").toString() == settings.postProcessingMode)
            segment->setChecked(true);
    // A mode of another text selects no segment.
    if (!PostProcessingMode::fromRawValue(settings.postProcessingMode) && m_modes->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // this one step.
        m_modes->setExclusive(false);
        m_modes->checkedButton()->setChecked(false);
        m_modes->setExclusive(true);
    }
    // setPlainText() resets the cursor and the undo history, so it is skipped when the text
    // already matches, as it does after the user's own keystroke.
    if (m_prompt->toPlainText() != settings.globalSystemPrompt) {
        // Without the blocker, textChanged would send the text just loaded through setPrompt().
        const QSignalBlocker quiet(m_prompt);
        m_prompt->setPlainText(settings.globalSystemPrompt);
    }
}
