// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// What the model installer is doing: downloading a model (bytes received of the total),
// verifying it, done with it installed at a path, failed with a sentence, or nothing.
class ModelInstallState {
public:
    enum class Case { downloading, verifying, installed, failed, idle };

    static ModelInstallState downloading(const QString &id, qint64 received, qint64 total);
    static ModelInstallState verifying(const QString &id);
    static ModelInstallState installed(const QString &id, const QString &path);
    static ModelInstallState failed(const QString &message);
    static ModelInstallState idle() { return {}; }

    Case stateCase() const { return m_case; }
    bool isBusy() const { return m_case == Case::downloading || m_case == Case::verifying; }
    // The model of a download, a verification or an install; none otherwise.
    std::optional<QString> modelID() const;
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    const QString &path() const { return m_text; }      // of `installed`
    const QString &message() const { return m_text; }   // of `failed`

    friend bool operator==(const ModelInstallState &, const ModelInstallState &) = default;

private:
    ModelInstallState() = default;
    ModelInstallState(Case stateCase, QString id, QString text, qint64 received = 0, qint64 total = 0);

    Case m_case = Case::idle;
    QString m_id;
    QString m_text;
    qint64 m_received = 0;
    qint64 m_total = 0;
};
