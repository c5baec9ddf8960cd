// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHashFunctions>
#include <QString>

class ProductSession;

// A button of a notice banner: what it shows and the session operation it runs.
class ProductNoticeAction {
public:
    enum Case { openSignInBrowser, cancelSignIn, signIn, retryConnection, openAccount };

    constexpr ProductNoticeAction(Case value)
        : m_case(value)
    {
    }

    constexpr Case value() const { return m_case; }
    // The visible label, e.g. "Open in browser"; used as it stands.
    QString title() const;
    // The label read by assistive technologies, e.g. "Open in browser to sign in".
    QString accessibilityTitle() const;
    QString tooltip() const;
    // Whether the button is disabled in the session's state; "Cancel" never is.
    bool isDisabled(const ProductSession &session) const;
    // Starts the action's session operation and returns at once. A task the session hands back is
    // dropped; a failure reaches the user as the session's error message. It does not check
    // isDisabled(): the banner disables the button.
    void perform(ProductSession &session) const;

    constexpr bool operator==(const ProductNoticeAction &) const = default;

private:
    Case m_case;
};

inline size_t qHash(ProductNoticeAction action, size_t seed = 0)
{
    return qHash(int(action.value()), seed);
}
