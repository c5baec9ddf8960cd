// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace QuorvantisCLI {
// Why a command of the companion client failed. It is no UserFacingError: a caller that shows it
// reads the message.
class Failure : public std::exception {
public:
    explicit Failure(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};
}
