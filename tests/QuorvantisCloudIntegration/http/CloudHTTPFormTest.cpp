// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

TEST(CloudHTTPForm, PairsAreOrderedByKeyAndNothingThatSeparatesStandsLiterally)
{
    struct Row {
        const char *name;
        QMap<QString, QString> fields;
        QByteArray body;
    };
    // A shorter key sorts before a longer one that begins with it, so token precedes
    // token_type_hint. A literal plus would be read as a space by form decoders, hence %2B, and é
    // becomes its two UTF-8 bytes, %C3%A9.
    const Row rows[] = {
        {"ordered by key",
         {{QStringLiteral("token_type_hint"), QStringLiteral("refresh_token")},
          {QStringLiteral("client_id"), QStringLiteral("quorvantis")},
          {QStringLiteral("token"), QStringLiteral("T")}},
         "client_id=quorvantis&token=T&token_type_hint=refresh_token"},
        {"plus and space", {{QStringLiteral("v"), QStringLiteral("a+b c")}}, "v=a%2Bb%20c"},
        {"separators in a value", {{QStringLiteral("v"), QStringLiteral("a&b=c")}}, "v=a%26b%3Dc"},
        {"separators in a key", {{QStringLiteral("k=&"), QStringLiteral("v")}}, "k%3D%26=v"},
        {"URL and non-ASCII", {{QStringLiteral("resource"), QStringLiteral("https://h/api/v1/?x=é")}},
         "resource=https%3A%2F%2Fh%2Fapi%2Fv1%2F%3Fx%3D%C3%A9"},
        {"empty", {}, ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CloudHTTP::form(row.fields), row.body) << row.name;
}

TEST(CloudHTTPForm, TheBodyDecodesToExactlyTheGivenPairs)
{
    // The value holds a percent sign followed by f, which would be damaged if the percent itself
    // were not escaped.
    const QMap<QString, QString> fields{{QStringLiteral("code_verifier"), QStringLiteral("a+b c&d=e%f~-._")},
                                        {QStringLiteral("redirect_uri"), QStringLiteral("com.quorvantis.app:/oauth/callback")}};
    // Latin-1 is enough here because percent-encoding leaves only ASCII in the body.
    QUrlQuery decoded(QString::fromLatin1(CloudHTTP::form(fields)));
    QMap<QString, QString> read;
    // Full decoding is asked for because the default of QUrlQuery may leave some characters in
    // their escaped form.
    for (const auto &[name, value] : decoded.queryItems(QUrl::FullyDecoded))
        read.insert(name, value);
    EXPECT_EQ(read, fields);
}

} // namespace
