// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/account/HostedAccountRestoration.h>
#include <QuorvantisProduct/account/HostedAccountRestoreError.h>
#include <QuorvantisProduct/account/NativeSignOutError.h>
#include <QuorvantisProduct/account/NativeSignOutResult.h>

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Pins the exact sentences, codes and raw values of the sign-out results and errors and of the
// account restoration states. The tests build values directly and compare their text and equality,
// with no account, network or shared state involved. A change of wording or spelling in those
// types therefore has to be made here as well.
TEST(NativeSignOutResult, MessagesAndRawValues)
{
    EXPECT_EQ(NativeSignOutResult(NativeSignOutResult::signedOut).message(), QStringLiteral("Signed out on this computer."));
    EXPECT_EQ(NativeSignOutResult(NativeSignOutResult::alreadySignedOut).message(),
        QStringLiteral("Already signed out on this computer."));
    EXPECT_EQ(NativeSignOutResult::fromRawValue(QStringLiteral("signedOut")), NativeSignOutResult::signedOut);
    EXPECT_EQ(NativeSignOutResult::fromRawValue(QStringLiteral("alreadySignedOut")), NativeSignOutResult::alreadySignedOut);
    // Raw values match exactly, including case. An unknown spelling gives nullopt instead of
    // falling back to one of the results.
    EXPECT_EQ(NativeSignOutResult::fromRawValue(QStringLiteral("signed_out")), std::nullopt);
    EXPECT_EQ(NativeSignOutResult::fromRawValue(QStringLiteral("SignedOut")), std::nullopt);
}

TEST(NativeSignOutError, EveryKindHasItsOwnCodeAndSentence)
{
    using Kind = NativeSignOutError::Kind;
    // A new kind needs a row here and a higher count below, since the loop sees just the kinds
    // that are listed.
    const struct {
        Kind kind;
        const char *code;
        const char *message;
    } rows[] {
        { Kind::unavailable, "sign_out_unavailable", "Native sign-out is not configured for this API connection." },
        { Kind::localRemovalFailed, "local_credential_removal_failed",
            "The saved credential could not be removed on this computer. Remote revocation was not attempted." },
        { Kind::remoteRevocationUnconfirmed, "remote_revocation_unconfirmed",
            "Signed out on this computer. Remote session revocation could not be confirmed." },
        { Kind::cancelled, "sign_out_cancelled",
            "The account context changed before sign-out completion could be confirmed." },
        { Kind::localModeSaveFailed, "local_mode_save_failed",
            "Signed out on this computer, but the local-mode setting could not be saved." },
    };
    // Equal codes collapse into one entry of the set, so its final size shows whether two kinds
    // share a code.
    QSet<QString> codes;
    for (const auto &row : rows) {
        const NativeSignOutError error(row.kind);
        EXPECT_EQ(error.code(), QString::fromLatin1(row.code));
        EXPECT_EQ(error.description(), QString::fromLatin1(row.message));
        // The right side is a second object of the same kind, so equality has to depend on the
        // value and not on identity.
        EXPECT_EQ(error, NativeSignOutError(row.kind));
        codes.insert(error.code());
    }
    EXPECT_EQ(codes.size(), 5);
    EXPECT_FALSE(NativeSignOutError(Kind::cancelled) == NativeSignOutError(Kind::unavailable));
}

TEST(HostedAccountRestoration, MessagesAndEquality)
{
    // The retry state and the connection error must show the same sentence, so both are compared
    // with this one string.
    const QString reconnect = QStringLiteral("Could not reconnect to your account. Check your connection, then retry.");
    // The idle state has no message at all, which is different from an empty one.
    EXPECT_EQ(HostedAccountRestoration(HostedAccountRestoration::idle).message(), std::nullopt);
    // The text ends in the single ellipsis character U+2026; three full stops would not match.
    EXPECT_EQ(HostedAccountRestoration(HostedAccountRestoration::restoring).message(),
        QString::fromUtf8("Reconnecting to your account\u2026"));
    EXPECT_EQ(HostedAccountRestoration(HostedAccountRestoration::retryAvailable).message(), reconnect);
    EXPECT_EQ(HostedAccountRestoreError::connectionUnavailable().description(), reconnect);

    // This state carries its own sentence, which takes part in equality: the second comparison
    // below differs by the final full stop alone and must be unequal.
    const auto expired = HostedAccountRestoration::signInRequiredWith(QStringLiteral("Your session expired."));
    EXPECT_EQ(expired.message(), QStringLiteral("Your session expired."));
    EXPECT_EQ(expired, HostedAccountRestoration::signInRequiredWith(QStringLiteral("Your session expired.")));
    EXPECT_NE(expired, HostedAccountRestoration::signInRequiredWith(QStringLiteral("Your session expired")));
    EXPECT_NE(expired, HostedAccountRestoration(HostedAccountRestoration::retryAvailable));
}

}
