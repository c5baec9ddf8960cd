// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServiceConnectionView.h"

#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>

class OpenAIKeySection;
class ProjectStore;
class RecordingEngine;
class VoiceShortcuts;
class VoiceShortcutsTab;

// The library's own settings for a host, in two tabs. "General" edits the engine's settings: the
// companion's hosted API, the user's OpenAI key and language, spoken-intent detection, the
// recording shortcut and the hold key, the permissions, and the clean-up settings of the project
// store; it also shows the engine's blocked reasons as warnings. "Voice Shortcuts" lists, adds and
// deletes the voice shortcuts. Every control writes at the moment it changes, except the OpenAI
// key, which waits for "Save OpenAI Key". While the project store holds a persistence error, the
// "Settings Error" alert shows it; dismissing the alert clears it. Main thread only.
class SettingsView final : public QTabWidget {
    Q_OBJECT

public:
    // The engine and the two stores outlive the view. `services` are those of the hosted API pane
    // and, for the OpenAI key, its preferences, secret store and environment.
    SettingsView(RecordingEngine &engine, VoiceShortcuts &shortcuts, ProjectStore &preferences,
                 ServiceConnectionView::Services services = {}, QWidget *parent = nullptr);
    ~SettingsView() override;

    QString openAIAPIKey() const;
    QString providerStatus() const;
    QString newTrigger() const;
    QString newContent() const;

    OpenAIKeySection &openAISection() const { return *m_openAI; }
    VoiceShortcutsTab &shortcutsTab() const { return *m_shortcutsTab; }
    // The alert while it shows.
    QMessageBox *errorAlert() const { return m_alert; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *generalTab();
    // Brings up the alert while the store holds an error and the view shows.
    void showPersistenceError();

    RecordingEngine &m_engine;
    ProjectStore &m_preferences;
    const ServiceConnectionView::Services m_services;
    OpenAIKeySection *m_openAI = nullptr;
    VoiceShortcutsTab *m_shortcutsTab;
    QPointer<QMessageBox> m_alert;
};
