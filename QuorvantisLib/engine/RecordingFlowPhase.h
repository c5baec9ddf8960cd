// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the engine stands in one capture's life. `processing`, `ready` and `failed` carry a
// description; two phases are equal when their kind and their text are.
class RecordingFlowPhase {
public:
    enum class Kind { idle, listening, finalizing, processing, ready, failed };

    static RecordingFlowPhase idle() { return RecordingFlowPhase(Kind::idle); }
    static RecordingFlowPhase listening() { return RecordingFlowPhase(Kind::listening); }
    static RecordingFlowPhase finalizing() { return RecordingFlowPhase(Kind::finalizing); }
    static RecordingFlowPhase processing(QString text) { return RecordingFlowPhase(Kind::processing, std::move(text)); }
    static RecordingFlowPhase ready(QString text) { return RecordingFlowPhase(Kind::ready, std::move(text)); }
    static RecordingFlowPhase failed(QString text) { return RecordingFlowPhase(Kind::failed, std::move(text)); }

    Kind kind() const { return m_kind; }
    const QString &text() const { return m_text; }

    // A capture or its post-capture work is under way.
    bool isBusy() const { return m_kind == Kind::listening || m_kind == Kind::finalizing || m_kind == Kind::processing; }

    bool operator==(const RecordingFlowPhase &) const = default;

private:
    explicit RecordingFlowPhase(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};
