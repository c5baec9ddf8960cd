// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>

#include <functional>

class QButtonGroup;
class QPlainTextEdit;
class ProjectStore;
struct ProjectSettings;

// The "Transcription Cleanup" section of the library's settings: the post-processing mode and
// the global clean-up instructions of the project store, saved with every change (each keystroke
// of the instructions). A failed save shows nothing here; the store keeps its message. Disabled
// while the store cannot change: it did not load, or it is synchronising with the companion.
// Main thread only.
class TranscriptionCleanupSection final : public QGroupBox {
    Q_OBJECT

public:
    // The store outlives the section.
    explicit TranscriptionCleanupSection(ProjectStore &store, QWidget *parent = nullptr);

private:
    void setMode(const QString &mode);
    void setPrompt(const QString &prompt);
    // Assigns the store's settings so edited and saves them once.
    void saveChange(const std::function<void(ProjectSettings &)> &edit);
    void refresh();

    ProjectStore &m_store;
    QButtonGroup *m_modes;
    QPlainTextEdit *m_prompt;
};
