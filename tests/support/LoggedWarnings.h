// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects, while it lives, the warnings logged whose text starts with `prefix` (a component's own,
// such as "Hosted outbox:"); one at a time.
class LoggedWarnings {
public:
    explicit LoggedWarnings(const QString &prefix)
    {
        s_prefix = prefix;
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LoggedWarnings::collect);
    }
    ~LoggedWarnings() { qInstallMessageHandler(m_previous); }
    LoggedWarnings(const LoggedWarnings &) = delete;
    LoggedWarnings &operator=(const LoggedWarnings &) = delete;

    static QStringList lines() { return s_lines; }

private:
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg && message.startsWith(s_prefix))
            s_lines.append(message);
    }

    static inline QString s_prefix;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
