// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/companion/CLIRunner.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <QGroupBox>
#include <QProcessEnvironment>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The "Quorvantis API" section of the library's settings: where the companion program's hosted
// API is set (its URL and a key, stored by ServiceAPIConfiguration) and tried with one listing run
// of the companion. When the launch environment already names the connection, the fields are
// locked, there is nothing to save and the test runs as the environment says. The stored key is
// never read into the pane. Main thread only.
class ServiceConnectionView final : public QGroupBox {
    Q_OBJECT

public:
    struct Services {
        // The launch environment; this process's when none.
        std::optional<QProcessEnvironment> environment {};
        // Where the configuration is stored (`preferences`, `secrets`; the standard preferences and
        // the keyring when empty) and what the test run uses.
        CLIRunner::RunServices run {};
    };

    explicit ServiceConnectionView(QString home, QWidget *parent = nullptr);
    ServiceConnectionView(QString home, Services services, QWidget *parent = nullptr);
    ~ServiceConnectionView() override;

    QString apiURL() const;
    QString apiKey() const;
    std::optional<QString> status() const { return m_status; }
    bool isChecking() const { return m_checking; }
    // Whether the launch environment names the connection: a non-empty TAVRO_QUORVANTIS_API_URL,
    // TAVRO_QUORVANTIS_CLIENT_STORE or QUORVANTIS_CLIENT_STORE.
    bool environmentManaged() const;

    // Stores the URL and key; the stored, normalised URL then shows and the key field empties.
    void save();
    // Saves first (unless the environment manages the connection), then lists one recording
    // through the companion in the background and shows how that went.
    void testConnection();

Q_SIGNALS:
    // The pane's state changed: its fields, status or checking.
    void stateChanged();

private:
    // Stores the fields; on failure shows why and answers false.
    bool store();
    void setStatus(std::optional<QString> status);
    void setChecking(bool checking);
    void refresh();
    QString configuredURL() const;
    QProcessEnvironment environment() const;

    const QString m_home;
    const Services m_services;
    std::optional<QString> m_status;
    bool m_checking = false;
    QLineEdit *m_url;
    QLineEdit *m_key;
    QLabel *m_caption;
    QPushButton *m_save;
    QPushButton *m_test;
    QProgressBar *m_progress;
    QLabel *m_statusLabel;
    std::optional<SharedTask<void>> m_testRun;
};
