// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ServiceConnectionView.h"

#include <QuorvantisFoundation/SharedTask.h>

#include <QGroupBox>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RecordingEngine;

// The "OpenAI" section of the library's settings: the user's own key, saved to the keyring on an
// explicit press (never read back into the field), a check of the saved key, the line telling
// whether transcription has a key, and the transcription language, which the engine stores as
// soon as it is chosen. The keyring is reached on the blocking pool, one operation at a time; the
// main thread never waits for it. Main thread only.
class OpenAIKeySection final : public QGroupBox {
    Q_OBJECT

public:
    // The engine and the services outlive the section.
    OpenAIKeySection(RecordingEngine &engine, const ServiceConnectionView::Services &services,
                     QWidget *parent = nullptr);
    ~OpenAIKeySection() override;

    // The text of the key field.
    QString openAIAPIKey() const;
    // The line under the buttons.
    QString providerStatus() const;
    // Whether a keyring operation runs.
    bool isBusy() const { return m_busy; }

    // Stores the field's key, trimmed, and takes plain-text copies out of config.json and the
    // standard preferences; on success the field empties.
    void saveKey();
    // Reads the saved key, letting the desktop ask to unlock the keyring.
    void connectSavedKey();
    // Tells whether transcription finds a key: the environment's, the keyring's, the preferences'
    // or the home's files.
    void refreshKeyStatus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Outcome {
        QString status;
        bool clearsField = false;
    };
    // Runs `body` on the blocking pool and shows its outcome; nothing while another runs.
    void runOnKeyring(std::function<Outcome()> body);
    void showLanguage();
    void refresh();

    RecordingEngine &m_engine;
    const ServiceConnectionView::Services &m_services;
    QLineEdit *m_key;
    QPushButton *m_save;
    QPushButton *m_connect;
    QLabel *m_status;
    QComboBox *m_language;
    bool m_busy = false;
    std::optional<SharedTask<void>> m_running;
};
