// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <tests/support/ThrownError.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Checks how an API base typed by the user is normalised or refused, and how the folder name of a
// hosted library is derived from it. Tables of accepted and refused spellings drive two
// parameterised tests; further tests cover equality and the SHA-256 digest taken over the
// normalised URL and the account. A refused base is reported with this one message, whether it is
// met directly or while deriving a name.
const QString kIncomplete = QStringLiteral("Enter a complete HTTPS API base, or an HTTP loopback address.");

struct AcceptedCase {
    const char *name;
    QString text;
    QString url;
    QString authority;
};

const AcceptedCase kAccepted[] = {
    {"loopbackNameWithPortAndBlanks", u"  HTTP://LOCALHOST:8080/api  "_s, u"http://localhost:8080/api/"_s,
     u"http://localhost:8080"_s},
    {"loopbackAddressWithoutPath", u"http://127.0.0.1"_s, u"http://127.0.0.1/"_s, u"http://127.0.0.1:80"_s},
    {"ipv6LoopbackKeepsBracketsInUrlOnly", u"http://[::1]:9000"_s, u"http://[::1]:9000/"_s,
     u"http://::1:9000"_s},
    {"httpsWithoutPort", u"https://h"_s, u"https://h/"_s, u"https://h:443"_s},
    {"httpsPortWrittenOut", u"https://h:443"_s, u"https://h:443/"_s, u"https://h:443"_s},
    {"pathKeptAsWritten", u"https://Api.Example.COM/V1/a%7e"_s, u"https://api.example.com/V1/a%7e/"_s,
     u"https://api.example.com:443"_s},
    {"trailingSlashKept", u"https://h/api/v1/"_s, u"https://h/api/v1/"_s, u"https://h:443"_s},
    {"newlinesTrimmed", u"\n\thttps://h/x\r\n"_s, u"https://h/x/"_s, u"https://h:443"_s},
};

class APIBaseAccepts : public testing::TestWithParam<AcceptedCase> {};

TEST_P(APIBaseAccepts, NormalisesTheUrlAndWritesThePortIntoTheAuthority)
{
    const AcceptedCase &row = GetParam();
    const APIBase base(row.text);
    EXPECT_EQ(base.absoluteString(), row.url);
    EXPECT_EQ(base.url(), QUrl(row.url));
    EXPECT_EQ(base.credentialAuthority(), row.authority);
}

// GoogleTest allows only letters, digits and underscores in these names and needs them to be
// unique, so a new row must have a name of that form.
INSTANTIATE_TEST_SUITE_P(APIBase, APIBaseAccepts, testing::ValuesIn(kAccepted),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase {
    const char *name;
    QString text;
};

const RefusedCase kRefused[] = {
    {"plainHttpToAnotherHost", u"http://example.com"_s},
    {"plainHttpToAnotherLoopbackSpelling", u"http://127.0.0.2"_s},
    {"otherScheme", u"ftp://h"_s},
    {"userInformation", u"https://u@h"_s},
    {"emptyUserInformation", u"https://@h"_s},
    {"password", u"https://u:p@h/"_s},
    {"emptyQuery", u"https://h/?"_s},
    {"emptyFragment", u"https://h/#"_s},
    {"query", u"https://h?x=1"_s},
    {"relative", u"api/v1"_s},
    {"empty", QString()},
    {"blanksOnly", u"   "_s},
    {"noAuthority", u"https:h/api"_s},
    {"emptyHost", u"https:///api"_s},
    {"emptyPort", u"https://h:/"_s},
    {"portTooLarge", u"https://h:65536/"_s},
    {"ipv6WithoutBrackets", u"http://::1:9000"_s},
    {"brokenIpv6", u"http://[::g]/"_s},
    {"percentEncodedHost", u"http://%6Cocalhost/"_s},
    {"nonAsciiHost", u"https://bücher.example/"_s},
    {"spaceInPath", u"https://h/a b"_s},
    {"brokenEscape", u"https://h/a%4"_s},
};

class APIBaseRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(APIBaseRefuses, WithTheIncompleteBaseMessage)
{
    // GetParam is a static member, so the lambda can call it without capturing anything.
    EXPECT_EQ(thrownDescription([] { APIBase base(GetParam().text); }), kIncomplete);
}

INSTANTIATE_TEST_SUITE_P(APIBase, APIBaseRefuses, testing::ValuesIn(kRefused),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(APIBase, SpellingsOfOneServiceAreEqualAndAnExplicitDefaultPortIsNot)
{
    const APIBase plain(u"https://api.example.com/v1/"_s);
    EXPECT_EQ(APIBase(u"  HTTPS://API.Example.com/v1  "_s), plain);
    EXPECT_EQ(APIBase(u"https://api.example.com/v1"_s), plain);

    // Writing out the default port changes the URL but not the authority. Two bases can thus share
    // an authority and still be unequal, since equality follows the normalised URL.
    const APIBase withPort(u"https://api.example.com:443/v1/"_s);
    EXPECT_EQ(withPort.credentialAuthority(), plain.credentialAuthority());
    EXPECT_NE(withPort, plain);
}

// Computes the expected name independently of the tested code. The URL must be passed already
// normalised, final slash included. The newline keeps the two parts apart, so that moving
// characters from one to the other changes the digest.
QString expectedNamespace(const QString &url, const QString &accountID)
{
    const QByteArray digest =
        QCryptographicHash::hash(url.toUtf8() + '\n' + accountID.toUtf8(), QCryptographicHash::Sha256);
    return u"Hosted Libraries/"_s + QString::fromLatin1(digest.toHex());
}

TEST(HostedLibraryNamespace, IsTheDigestOfTheNormalisedBaseAndTheAccount)
{
    const QString name = ProductIdentity::hostedLibraryNamespace(u"https://h/api"_s, u"account-1"_s);
    // A SHA-256 digest is 32 bytes, hence 64 hexadecimal digits.
    static const QRegularExpression shape(u"^Hosted Libraries/[0-9a-f]{64}$"_s);
    EXPECT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
    EXPECT_EQ(name, expectedNamespace(u"https://h/api/"_s, u"account-1"_s));
    // An empty account is still hashed, as the URL followed by the newline alone.
    EXPECT_EQ(ProductIdentity::hostedLibraryNamespace(u"https://h"_s, QString()),
              expectedNamespace(u"https://h/"_s, QString()));
}

TEST(HostedLibraryNamespace, FollowsTheServiceAndTheAccountNotTheSpelling)
{
    const auto of = [](const char16_t *base, const char16_t *account) {
        return ProductIdentity::hostedLibraryNamespace(QString::fromUtf16(base), QString::fromUtf16(account));
    };
    const QString reference = of(u"https://api.example.com/v1/", u"a");
    EXPECT_EQ(of(u" HTTPS://API.EXAMPLE.COM/v1 ", u"a"), reference);
    EXPECT_NE(of(u"https://api.example.com/v1/", u"b"), reference);
    EXPECT_NE(of(u"https://other.example.com/v1/", u"a"), reference);
    // Same service, but the written port stays in the normalised URL and so leads to a different
    // library folder.
    EXPECT_NE(of(u"https://api.example.com:443/v1/", u"a"), reference);
    EXPECT_EQ(thrownDescription([&] { of(u"http://example.com", u"a"); }), kIncomplete);
}
}
