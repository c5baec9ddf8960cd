// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductNoticeAction.h"

#include <QuorvantisFoundation/RawValues.h>

#include <QList>
#include <QString>

#include <optional>

class ProductSession;

// One banner of the notice area: the account and error state of the application as a short line
// with its buttons. Notices hold no state; the list is derived afresh from the session whenever a
// notice area draws (current()). Main thread only, as the session.
struct ProductNotice {
    // What the notice is about; also its identity, so a list never holds two notices of one kind.
    enum class Kind { error, connection, signingIn, keyring };
    // Chooses the banner's icon and tint and whether it is announced.
    enum class Severity { progress, warning, error };
    using Action = ProductNoticeAction;

    // A message cut into its first sentence or line and the rest.
    struct Split {
        QString title;
        std::optional<QString> detail;

        bool operator==(const Split &) const = default;
    };

    Kind kind;
    Severity severity;
    QString title;
    // The rest of the message; absent rather than empty.
    std::optional<QString> detail;
    // The banner's buttons, in display order.
    QList<Action> actions;
    bool dismissible = false;

    Kind id() const { return kind; }
    // The title and the detail joined by one space, or the title alone: the expanded text, the
    // tooltip of a collapsed banner, the announcement and the marker of a changed notice.
    QString fullText() const;

    bool operator==(const ProductNotice &) const = default;

    // The notices for the session's state, in order: the keyring's unlock wait, sign-in progress,
    // error, connection. Above the first-run account screen (`onboarding`) there is no sign-in
    // progress and no reconnecting notice, the connection notice comes first and carries no
    // buttons.
    static QList<ProductNotice> current(const ProductSession &session, bool onboarding);

    // Breaks `message` after the first ".", "!" or "?" followed by a plain space, or at the first
    // line break, walking user-perceived characters (CR LF is one). Both parts are trimmed of white
    // space and line breaks; without a break the title is the message as it stands.
    static Split split(const QString &message);
};

inline constexpr RawValueTable<ProductNotice::Kind, 4> kProductNoticeKindRawValues { {
    { ProductNotice::Kind::error, "error" },
    { ProductNotice::Kind::connection, "connection" },
    { ProductNotice::Kind::signingIn, "signingIn" },
    { ProductNotice::Kind::keyring, "keyring" },
} };

QString toString(ProductNotice::Kind kind);
// The exact raw value only; any other text is no kind.
std::optional<ProductNotice::Kind> productNoticeKindFromString(const QString &rawValue);
