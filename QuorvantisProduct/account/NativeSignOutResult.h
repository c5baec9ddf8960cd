// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// What a sign-out on this computer that went through reports: the saved sign-in was removed, or
// there was none to remove.
class NativeSignOutResult {
public:
    enum Case { signedOut, alreadySignedOut };

    constexpr NativeSignOutResult(Case value)
        : m_case(value)
    {
    }

    // The exact case name only; any other text is no result.
    static std::optional<NativeSignOutResult> fromRawValue(const QString &rawValue);

    constexpr Case value() const { return m_case; }
    QString rawValue() const;
    // The notice shown to the user.
    QString message() const;

    constexpr bool operator==(const NativeSignOutResult &) const = default;

private:
    Case m_case;
};

inline size_t qHash(NativeSignOutResult result, size_t seed = 0)
{
    return qHash(int(result.value()), seed);
}
