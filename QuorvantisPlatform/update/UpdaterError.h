// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <QString>

// Why an update check or cycle ended or was refused, as the updater reports it: a domain and a
// code that callers compare, and the sentence for the user.
class UpdaterError : public UserFacingError {
public:
    // The domain of the updater's own errors.
    static inline const QString updaterDomain = QStringLiteral("QuorvantisUpdater");
    // The updater's code for a check that found no update.
    static constexpr int noUpdateFound = 1001;
    // The updater's code for any other failure of its own.
    static constexpr int failed = 1002;

    UpdaterError(QString domain, int code, QString description)
        : UserFacingError(std::move(description))
        , m_domain(std::move(domain))
        , m_code(code)
    {
    }

    // An error of the updater's own domain.
    static UpdaterError ofUpdater(int code, QString description)
    {
        return UpdaterError(updaterDomain, code, std::move(description));
    }

    const QString &domain() const { return m_domain; }
    int errorCode() const { return m_code; }

private:
    QString m_domain;
    int m_code;
};
