// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Base of every error the system throws: a complete sentence for the user and, where callers
// branch on it, a stable snake_case code. Cancellation is not one of these (see CancellationError).
class UserFacingError : public std::exception {
public:
    explicit UserFacingError(QString description, QString code = {});

    virtual QString description() const { return m_description; }
    virtual QString code() const { return m_code; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QString m_code;
    QByteArray m_what;
};
