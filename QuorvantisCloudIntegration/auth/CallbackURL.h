// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// A sign-in callback address taken apart exactly as written, by a strict parser of our own: QUrl
// cannot tell an item written without "=" from one with an empty value, and cleans up what it
// reads. "scheme:/path?query#fragment", with an authority ("//" after the colon) noted but not
// taken apart, since a callback must not have one.
struct CallbackURL {
    struct QueryItem {
        // Both percent-decoded; no value for an item written without "=".
        QString name;
        std::optional<QString> value;
    };

    QString scheme;
    // Anything after "//": a host, perhaps empty, perhaps with a user and a password.
    bool hasAuthority = false;
    // The path as written (after the authority, if any), escapes kept.
    QString path;
    // Every item in order, repeated ones kept. Empty without a query.
    QList<QueryItem> queryItems;
    // Also true for a "#" with nothing after it.
    bool hasFragment = false;

    // None for a text that is not an absolute URL: no scheme, a character a URL cannot hold (white
    // space, a non-ASCII letter, a second "#"), a broken percent-escape, or escapes that do not
    // decode as UTF-8.
    static std::optional<CallbackURL> parse(QStringView text);

    // The items whose name is exactly `name`, in order.
    QList<QueryItem> items(const QString &name) const;
};
