// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SecureInputState.h"

#include <optional>

// What became of one try to type the paste shortcut.
class PasteKeystrokeAttempt {
public:
    enum class Kind { refusedSecureInput, posted, constructionFailed };

    // Nothing was typed because `holder` has secure input on, or did not tell in time whether it has.
    static PasteKeystrokeAttempt refusedSecureInput(SecureInputHolder holder)
    {
        return { Kind::refusedSecureInput, std::move(holder) };
    }
    static PasteKeystrokeAttempt posted() { return { Kind::posted, std::nullopt }; }
    // The key events could not be made or sent; nothing was typed.
    static PasteKeystrokeAttempt constructionFailed() { return { Kind::constructionFailed, std::nullopt }; }

    Kind kind() const { return m_kind; }
    // Present exactly for refusedSecureInput.
    const std::optional<SecureInputHolder> &holder() const { return m_holder; }

    bool operator==(const PasteKeystrokeAttempt &) const = default;

private:
    PasteKeystrokeAttempt(Kind kind, std::optional<SecureInputHolder> holder)
        : m_kind(kind)
        , m_holder(std::move(holder))
    {
    }

    Kind m_kind;
    std::optional<SecureInputHolder> m_holder;
};

// The delivery report's account of the keystroke step, which a delivery may also never reach.
class PasteAttempt {
public:
    enum class Kind { refusedSecureInput, posted, constructionFailed, notAttempted };

    static PasteAttempt refusedSecureInput(SecureInputHolder holder)
    {
        return { Kind::refusedSecureInput, std::move(holder) };
    }
    static PasteAttempt posted() { return { Kind::posted, std::nullopt }; }
    static PasteAttempt constructionFailed() { return { Kind::constructionFailed, std::nullopt }; }
    static PasteAttempt notAttempted() { return { Kind::notAttempted, std::nullopt }; }

    Kind kind() const { return m_kind; }
    // Present exactly for refusedSecureInput.
    const std::optional<SecureInputHolder> &holder() const { return m_holder; }

    // "not_posted_secure_input", "constructed_and_posted", "construction_failed" or "not_attempted".
    QString logToken() const;

    bool operator==(const PasteAttempt &) const = default;

private:
    PasteAttempt(Kind kind, std::optional<SecureInputHolder> holder)
        : m_kind(kind)
        , m_holder(std::move(holder))
    {
    }

    Kind m_kind;
    std::optional<SecureInputHolder> m_holder;
};
