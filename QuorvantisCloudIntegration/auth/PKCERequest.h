// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudAuthConfiguration.h"
#include "SecureRandom.h"

#include <QString>
#include <QUrl>

// The secrets of one browser sign-in: the code verifier, its S256 challenge and the state, each
// 43 characters of unpadded base64url. Made for one attempt and kept only in memory: it builds the
// authorization URL and checks the callback address the browser hands back.
class PKCERequest {
public:
    // The callback's answer: the authorization code, or the user's refusal.
    class CallbackOutcome {
    public:
        enum class Case { authorizationCode, accessDenied };

        static CallbackOutcome authorizationCode(const QString &code) { return CallbackOutcome(Case::authorizationCode, code); }
        static CallbackOutcome accessDenied() { return CallbackOutcome(Case::accessDenied, QString()); }

        Case value() const { return m_case; }
        // Empty for `accessDenied`.
        const QString &code() const { return m_code; }

        bool operator==(const CallbackOutcome &) const = default;

    private:
        CallbackOutcome(Case outcome, const QString &code)
            : m_case(outcome)
            , m_code(code)
        {
        }

        Case m_case;
        QString m_code;
    };

    // 32 random bytes for the verifier, then 32 more for the state, from the kernel's generator
    // or the given source. Throws ProductError when a draw fails: there is no request then.
    PKCERequest();
    explicit PKCERequest(const SecureRandomSource &random);

    const QString &verifier() const { return m_verifier; }
    const QString &challenge() const { return m_challenge; }
    const QString &state() const { return m_state; }

    // SHA-256 of the verifier's UTF-8 bytes in unpadded base64url.
    static QString challenge(const QString &verifier);

    // The authorization endpoint with the eight query items of this request, after the
    // configuration is validated for the running flavour (whose errors it throws).
    QUrl authorizationURL(const CloudAuthConfiguration &configuration) const;

    // What `callback`, the address as the browser or the desktop handed it over, says for this
    // request. Checks in a fixed order and throws the first failure as a ProductError: the
    // address must be the configuration's callback, the state this request's, then exactly one
    // valid code, or a single "access_denied" error without a code.
    CallbackOutcome callbackOutcome(const QString &callback, const CloudAuthConfiguration &configuration) const;
    // The code of callbackOutcome(); the user's refusal is the ProductError "Sign-in was not
    // completed.".
    QString validateCallback(const QString &callback, const CloudAuthConfiguration &configuration) const;

private:
    QString m_verifier;
    QString m_challenge;
    QString m_state;
};
