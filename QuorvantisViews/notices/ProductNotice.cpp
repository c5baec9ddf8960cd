// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductNotice.h"

#include <QuorvantisProduct/session/ProductSession.h>

#include <QTextBoundaryFinder>

namespace {
using Kind = ProductNotice::Kind;
using Severity = ProductNotice::Severity;
using Action = ProductNotice::Action;

// Turns the session's state into a list of notices. current() asks about the keyring, sign-in,
// error and connection in turn and builds a notice for each that applies. The error's and the
// connection's messages go through split(), which walks the ends of the user-perceived characters
// and cuts at the first sentence end or line break. The result depends only on the arguments, so
// callers can derive it again at will.
bool isSentenceEnd(QStringView character)
{
    return character == u"." || character == u"!" || character == u"?";
}

// A character whose first scalar is one of the line breaks.
bool isLineBreak(QStringView character)
{
    // Looking at the first code unit is enough for CR LF, which is one character starting with CR.
    // `character` must not be empty.
    switch (character.front().unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The positions at which the user-perceived characters of `text` end, in order.
QList<qsizetype> characterEnds(const QString &text)
{
    // The start of the text is not in the list: "a", CR LF, "b" gives 1, 3, 4. An empty text gives
    // an empty list.
    QList<qsizetype> ends;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary())
        ends.append(end);
    return ends;
}

// The connection notice for the restoration state, if it shows one.
std::optional<ProductNotice> connectionNotice(const HostedAccountRestoration &restoration, bool onboarding)
{
    const std::optional<QString> message = restoration.message();
    QList<Action> actions;
    // Stays a warning for the retry and sign-in states; only restoring changes it.
    Severity severity = Severity::warning;
    switch (restoration.value()) {
    case HostedAccountRestoration::idle:
        return std::nullopt;
    case HostedAccountRestoration::restoring:
        if (onboarding)
            return std::nullopt;
        severity = Severity::progress;
        break;
    case HostedAccountRestoration::retryAvailable:
        if (!onboarding)
            actions = { Action::retryConnection };
        break;
    case HostedAccountRestoration::signInRequired:
        if (!onboarding)
            actions = { Action::signIn };
        break;
    }
    // The carried message is split as it stands, without trimming it first.
    const ProductNotice::Split text = ProductNotice::split(message.value_or(QString()));
    return ProductNotice { .kind = Kind::connection,
                           .severity = severity,
                           .title = text.title,
                           .detail = text.detail,
                           .actions = actions,
                           .dismissible = false };
}
}

QString ProductNotice::fullText() const
{
    return detail ? title + QLatin1Char(' ') + *detail : title;
}

QList<ProductNotice> ProductNotice::current(const ProductSession &session, bool onboarding)
{
    QList<ProductNotice> notices;
    // Said wherever the window is: the account's state waits for the user's answer to the prompt.
    if (session.isWaitingForKeyring()) {
        notices.append({ .kind = Kind::keyring,
                         .severity = Severity::progress,
                         .title = QStringLiteral("Waiting for the keyring to be unlocked\u2026"),
                         .detail = std::nullopt,
                         .actions = {},
                         .dismissible = false });
    }
    if (!onboarding && session.isSigningIn()) {
        notices.append({ .kind = Kind::signingIn,
                         .severity = Severity::progress,
                         .title = QStringLiteral("Signing in\u2026"),
                         .detail = std::nullopt,
                         .actions = session.canOpenSignInBrowser() ? QList<Action> { Action::openSignInBrowser, Action::cancelSignIn }
                                                                   : QList<Action> { Action::cancelSignIn },
                         .dismissible = false });
    }
    // Trimmed before the test, so a message of nothing but white space shows no notice.
    const QString error = session.errorMessage().value_or(QString()).trimmed();
    if (!error.isEmpty()) {
        const Split text = split(error);
        // The account button needs both the hosted mode and a set `manageAccount`; otherwise the
        // error has no action button.
        const bool offersAccount = session.preferences().mode == TranscriptionMode::hosted && bool(session.manageAccount);
        notices.append({ .kind = Kind::error,
                         .severity = Severity::error,
                         .title = text.title,
                         .detail = text.detail,
                         .actions = offersAccount ? QList<Action> { Action::openAccount } : QList<Action> {},
                         .dismissible = true });
    }
    if (std::optional<ProductNotice> connection = connectionNotice(session.hostedAccountRestoration(), onboarding)) {
        // Goes before whatever is already listed, the keyring's notice included.
        if (onboarding)
            notices.prepend(*connection);
        else
            notices.append(*connection);
    }
    return notices;
}

ProductNotice::Split ProductNotice::split(const QString &message)
{
    const QList<qsizetype> ends = characterEnds(message);
    qsizetype start = 0;
    // `start` takes the end of the current character before `index` moves on. In the other order
    // it would skip a character and read past the list after the last one.
    for (qsizetype index = 0; index < ends.size(); start = ends[index], ++index) {
        const QStringView character = QStringView(message).sliced(start, ends[index] - start);
        // The bounds check comes first, as the last character has no follower to read.
        const bool followedBySpace =
            index + 1 < ends.size() && QStringView(message).sliced(ends[index], ends[index + 1] - ends[index]) == u" ";
        if ((isSentenceEnd(character) && followedBySpace) || isLineBreak(character)) {
            // The cut lies after the sentence end or break; trimming then removes the space that
            // follows, or the break left at the title's end. If nothing remains, as for a message
            // ending in a line break, the detail is absent.
            const QString detail = message.sliced(ends[index]).trimmed();
            return Split { .title = message.first(ends[index]).trimmed(),
                           .detail = detail.isEmpty() ? std::nullopt : std::optional(detail) };
        }
    }
    return Split { .title = message, .detail = std::nullopt };
}

// The names come from the table in the header, which the reverse lookup below shares, so a new
// kind needs its entry there.
QString toString(ProductNotice::Kind kind)
{
    return rawValueOf(kProductNoticeKindRawValues, kind);
}

std::optional<ProductNotice::Kind> productNoticeKindFromString(const QString &rawValue)
{
    return valueOfRaw(kProductNoticeKindRawValues, rawValue);
}
