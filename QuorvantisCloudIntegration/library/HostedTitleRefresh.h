// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcorotask.h>

#include <functional>

// The polls for titles the service generates, one per recently saved recording, on the main
// thread. Each poll waits the pauses of `delays` one after another and asks its title check after
// each; the check answers true to end the poll. At most four polls run; a poll of a recording
// replaces its older one. Nothing of a poll is reported.
class HostedTitleRefresh : public QObject {
    Q_OBJECT
public:
    // Waits that many seconds; throws CancellationError once the token fires.
    using Sleep = std::function<QCoro::Task<void>(quint64 seconds, CancellationToken cancellation)>;
    // One attempt: true ends the poll. Its errors end it too.
    using Refresh = std::function<QCoro::Task<bool>(CancellationToken cancellation)>;

    struct Poll {
        QUuid generation;
        SharedTask<void> task;
        CancellationSource cancellation;
    };

    static constexpr qsizetype maximumPolls = 4;

    HostedTitleRefresh(QList<quint64> delays, Sleep sleep);
    // Cancels every poll.
    ~HostedTitleRefresh() override;

    // Polls the recording `id` (as stored) with `refresh`, replacing its running poll; starts
    // nothing when four other recordings are polled.
    void start(const QString &id, Refresh refresh);
    // Stops the poll of the recording `id`, if one runs.
    void stop(const QString &id);
    void cancelAll();

    // The running polls by identifier key.
    const QHash<QString, Poll> &tasks() const { return m_tasks; }

private:
    static QCoro::Task<void> poll(QPointer<HostedTitleRefresh> owner, QString key, QUuid generation, QList<quint64> delays,
                                  Sleep sleep, Refresh refresh, CancellationToken cancellation);
    bool isCurrent(const QString &key, const QUuid &generation) const;

    QList<quint64> m_delays;
    Sleep m_sleep;
    QHash<QString, Poll> m_tasks;
};
