// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <utility>

// The process that holds secure keyboard input.
struct SecureInputHolder {
    std::optional<qint32> pid;
    std::optional<QString> bundleIdentifier;

    // "pid=<pid>,app=<bundle identifier>", "unknown" for either part that is absent.
    QString logToken() const;

    bool operator==(const SecureInputHolder &) const = default;
};

// Whether keystrokes would reach the paste target or be taken by something that guards typed secrets.
class SecureInputState {
public:
    enum class Kind { active, inactive, unknown, unanswered };

    static SecureInputState active(SecureInputHolder holder) { return { Kind::active, std::move(holder) }; }
    // The target is on the accessibility bus but did not tell in time whether its focused field
    // takes a password: typing might reach one.
    static SecureInputState unanswered(SecureInputHolder target) { return { Kind::unanswered, std::move(target) }; }
    static SecureInputState inactive() { return { Kind::inactive, std::nullopt }; }
    // The session could not be asked well enough to tell.
    static SecureInputState unknown() { return { Kind::unknown, std::nullopt }; }

    Kind kind() const { return m_kind; }
    // Present exactly when active or unanswered.
    const std::optional<SecureInputHolder> &holder() const { return m_holder; }

    // "active(<holder token>)", "inactive", "unknown" or "unanswered(<holder token>)".
    QString logToken() const;

    bool operator==(const SecureInputState &) const = default;

private:
    SecureInputState(Kind kind, std::optional<SecureInputHolder> holder)
        : m_kind(kind)
        , m_holder(std::move(holder))
    {
    }

    Kind m_kind;
    std::optional<SecureInputHolder> m_holder;
};
