// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Sets or unsets an environment variable for one test and restores what was there.
class ScopedEnvironmentVariable {
public:
    // The old value is captured in the initialisers, before the body changes it. No `value` means
    // unset, while an empty one sets the variable to an empty text.
    ScopedEnvironmentVariable(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironmentVariable()
    {
        // An unset variable and an empty one both leave m_previous empty; only m_had tells them
        // apart.
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

    // A copy would restore the variable a second time, perhaps over a later change.
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable &) = delete;
    ScopedEnvironmentVariable &operator=(const ScopedEnvironmentVariable &) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does.
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};
