// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/engine/RecordingEngine.h>

#include <QStringList>

// Every status an engine shows once followed, in order, without repeats; it may go before the
// engine does.
class EngineStatusHistory {
public:
    EngineStatusHistory() = default;
    EngineStatusHistory(const EngineStatusHistory &) = delete;
    EngineStatusHistory &operator=(const EngineStatusHistory &) = delete;
    ~EngineStatusHistory() { QObject::disconnect(m_connection); }

    void follow(RecordingEngine &engine)
    {
        m_connection = QObject::connect(&engine, &RecordingEngine::changed, &engine, [this, &engine] {
            if (statuses.isEmpty() || statuses.last() != engine.statusMessage())
                statuses.append(engine.statusMessage());
        });
    }

    // Whether the last statuses are `tail`, in that order.
    bool endsWith(const QStringList &tail) const
    {
        return statuses.size() >= tail.size() && statuses.sliced(statuses.size() - tail.size()) == tail;
    }

    QStringList statuses;

private:
    QMetaObject::Connection m_connection;
};
