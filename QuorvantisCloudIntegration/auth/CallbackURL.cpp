// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallbackURL.h"

#include <QuorvantisFoundation/UrlSyntax.h>

#include <algorithm>

namespace {

// The characters a path, a query or a fragment may hold: unreserved, sub-delimiters, ":", "@",
// "/", "?" and "%" (whose escapes are checked when they are decoded).
bool isComponentText(QStringView text)
{
    static const QString kAllowed = QStringLiteral("!$&'()*+,;=:@/?%");
    return std::all_of(text.begin(), text.end(), [](QChar c) { return urlSyntax::isUnreserved(c) || kAllowed.contains(c); });
}

} // namespace

// The text is cut from the outside in: scheme, fragment, query, then path. With "app:/a/b?x=1&y#z"
// the scheme is "app", the path "/a/b", and the items are x with value "1" and y with no value.
std::optional<CallbackURL> CallbackURL::parse(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0 || !urlSyntax::isSchemeText(text.left(colon)))
        return std::nullopt;
    CallbackURL url;
    url.scheme = text.left(colon).toString();

    // The fragment has to go before the query is looked for, because a "?" after the "#" belongs
    // to the fragment.
    QStringView rest = text.mid(colon + 1);
    const qsizetype hash = rest.indexOf(u'#');
    url.hasFragment = hash >= 0;
    const QStringView fragment = url.hasFragment ? rest.mid(hash + 1) : QStringView();
    rest = rest.left(hash);   // all of it without a "#"
    if (!isComponentText(rest) || !isComponentText(fragment))
        return std::nullopt;

    const qsizetype question = rest.indexOf(u'?');
    const QStringView hierarchy = rest.left(question);
    // Decoded only to refuse broken escapes. The results are dropped, since the path is kept as
    // written.
    if (!urlSyntax::percentDecoded(hierarchy) || !urlSyntax::percentDecoded(fragment))
        return std::nullopt;
    url.hasAuthority = hierarchy.startsWith(u"//");
    // The search starts at 2 to pass over the "//" itself. "//host/p" gives index 6 and the path
    // "/p", while "//host" gives -1 and an empty path.
    const qsizetype pathStart = url.hasAuthority ? hierarchy.indexOf(u'/', 2) : 0;
    url.path = pathStart < 0 ? QString() : hierarchy.mid(pathStart).toString();
    if (question < 0)
        return url;

    for (const QStringView item : rest.mid(question + 1).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        // Splitting comes before decoding, so an escaped "&" or "=" stays inside its item. Only
        // the first "=" separates: "a=b=c" is the name "a" with the value "b=c".
        const std::optional<QString> name = urlSyntax::percentDecoded(item.left(equals));
        const std::optional<QString> value = equals < 0 ? std::nullopt : urlSyntax::percentDecoded(item.mid(equals + 1));
        // An absent value alone is ambiguous: there was no "=", which is allowed, or the decoding
        // failed, which is not. The position of "=" tells the two apart.
        if (!name || (equals >= 0 && !value))
            return std::nullopt;
        url.queryItems.append({*name, value});
    }
    return url;
}

QList<CallbackURL::QueryItem> CallbackURL::items(const QString &name) const
{
    QList<QueryItem> named;
    std::copy_if(queryItems.cbegin(), queryItems.cend(), std::back_inserter(named),
                 [&](const QueryItem &item) { return item.name == name; });
    return named;
}
