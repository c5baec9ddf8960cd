// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/auth/CloudTokens.h>

#include <QuorvantisFoundation/Json.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/QuorvantisCloudIntegration/auth/SignInDocument.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace cloud_tokens_test {

using namespace sign_in_document;

// Checks the saved sign-in record: its validation against the current connection, its JSON
// encoding and the namespace text derived from an API base. The cases start from validRecord(),
// break one aspect of it and compare the product error text, where empty means accepted. A record
// nests a sign-in configuration and an optional verified account, each with checks of its own, and
// the message tells which layer refused. Decoding is looser than validation: it throws JsonError
// for a wrong shape, while wrong values decode and are refused later by validated().
const std::string kIncompatible = "The API returned an incompatible sign-in configuration.";
const std::string kSavedSignIn = "The saved sign-in does not match this connection. Sign in again.";
const std::string kSavedAccount = "The saved account does not match this connection. Sign in again.";

// The quarter second is exactly representable in a double, and so are the sums with whole seconds
// used below. The 360 and 361 second limits are therefore compared without rounding.
constexpr ReferenceDate kNow{800'000'000.25};

ProductAccount signedInAccount()
{
    return {.id = QStringLiteral("account-1"), .name = QStringLiteral("Ada"), .email = QStringLiteral("ada@example.com"),
            .isSignedIn = true, .isOfflineProfile = false};
}

// The profile JSON of signedInAccount() for signInApiBase(), after `change`.
VerifiedAccountProfile profileWith(const std::function<void(QJsonObject &profile, QJsonObject &account)> &change)
{
    // Goes through JSON because make() validates and would throw for a bad account. fromJson()
    // checks only the shape, so it can yield a profile that validated() must refuse.
    QJsonObject profile = VerifiedAccountProfile::make(signedInAccount(), signInApiBase()).toJson();
    // toObject() returns a copy, so the account has to be written back after the change. A
    // callback must edit the account through its second argument, as anything it puts under
    // profile["account"] is overwritten.
    QJsonObject account = profile["account"].toObject();
    change(profile, account);
    profile["account"] = account;
    return VerifiedAccountProfile::fromJson(profile);
}

// A record of the running build for signInApiBase() that passes every check at kNow.
CloudTokens validRecord()
{
    // Designated initialisers have to follow the declaration order of the members. The expiry lies
    // 300 s ahead, inside the 360 s that validation allows, and apiBase is the normalised text
    // with its final slash, because the comparison is exact.
    return CloudTokens{
        .schemaVersion = 1,
        .authProtocol = QStringLiteral("quorvantis-broker-v1"),
        .flavor = QStringLiteral("production"),
        .apiBase = signInApiBase().absoluteString(),
        .accessToken = QStringLiteral("access-Token.1_~"),
        .refreshToken = QStringLiteral("refresh-token"),
        .expiresAt = {kNow.secondsSinceReferenceDate + 300},
        .refreshState = RefreshState::ready,
        .configuration = validSignInConfiguration(),
        .verifiedAccount = VerifiedAccountProfile::make(signedInAccount(), signInApiBase()),
    };
}

TEST(CloudTokensTest, ValidationTakesTheFirstFailureInOrder)
{
    // Builds the configuration the caller already holds, varying just the three fields given.
    // Issuer and client must agree with the record, while a different token endpoint is accepted.
    const auto held = [](const char *issuer, const char *clientId, const char *tokenEndpoint) {
        CloudAuthConfiguration configuration = validSignInConfiguration();
        configuration.issuer = QString::fromUtf8(issuer);
        configuration.clientId = QString::fromUtf8(clientId);
        configuration.tokenEndpoint = QString::fromUtf8(tokenEndpoint);
        return std::optional(configuration);
    };
    const auto heldAsStored = held("https://127.0.0.1:8443/api/auth", "quorvantis", "https://127.0.0.1:8443/token");
    // One byte per letter, so the length in characters equals the length in bytes and one more
    // letter gives 16,001.
    const QString tokenOf16000 = QString(16'000, QLatin1Char('t'));
    struct Row {
        const char *name;
        std::function<void(CloudTokens &)> change;
        std::optional<CloudAuthConfiguration> held;
        std::string expected;
    };
    // Each row names one fault, or a pair whose message shows the order of the checks. A held
    // value of std::nullopt skips the comparison with a held configuration.
    const Row rows[] = {
        {"a valid record", [](CloudTokens &) {}, heldAsStored, ""},
        {"the other flavour's record",
         [](CloudTokens &record) {
             // Turns the whole record into a consistent development one, profile included. The
             // record's flavour name alone would give kSavedSignIn and the profile alone
             // kSavedAccount, so kIncompatible shows that the nested configuration is checked
             // before both.
             record.flavor = QStringLiteral("development");
             record.configuration.clientId = QStringLiteral("quorvantis-dev");
             record.configuration.callbackScheme = QStringLiteral("com.quorvantis.dev");
             record.configuration.callbackURI = QStringLiteral("com.quorvantis.dev:/oauth/callback");
             record.verifiedAccount = profileWith([](QJsonObject &profile, QJsonObject &) { profile["flavor"] = "development"; });
         },
         std::nullopt, kIncompatible},
        {"a bad verified account before the record's own fields",
         [](CloudTokens &record) {
             // Schema version 2 alone gives kSavedSignIn, as the next row shows. Together with a
             // bad account it gives kSavedAccount, so the account is checked before the record's
             // own fields.
             record.schemaVersion = 2;
             record.verifiedAccount = profileWith([](QJsonObject &, QJsonObject &account) { account["isSignedIn"] = false; });
         },
         std::nullopt, kSavedAccount},
        {"schema version 2", [](CloudTokens &record) { record.schemaVersion = 2; }, std::nullopt, kSavedSignIn},
        {"another protocol", [](CloudTokens &record) { record.authProtocol = QStringLiteral("quorvantis-broker-v2"); },
         std::nullopt, kSavedSignIn},
        {"another flavour name", [](CloudTokens &record) { record.flavor = QStringLiteral("development"); }, std::nullopt,
         kSavedSignIn},
        {"an API base without its trailing slash",
         [](CloudTokens &record) { record.apiBase = QStringLiteral("https://127.0.0.1:8443/api/v1"); }, std::nullopt,
         kSavedSignIn},
        {"a held configuration with other endpoints", [](CloudTokens &) {},
         held("https://127.0.0.1:8443/api/auth", "quorvantis", "https://127.0.0.1:8443/other-token"), ""},
        {"a held configuration of another issuer", [](CloudTokens &) {},
         held("https://127.0.0.1:9443/api/auth", "quorvantis", "https://127.0.0.1:8443/token"), kSavedSignIn},
        {"a held configuration of another client", [](CloudTokens &) {},
         held("https://127.0.0.1:8443/api/auth", "quorvantis-dev", "https://127.0.0.1:8443/token"), kSavedSignIn},
        {"an empty access token", [](CloudTokens &record) { record.accessToken.clear(); }, std::nullopt, kSavedSignIn},
        {"an empty refresh token", [](CloudTokens &record) { record.refreshToken.clear(); }, std::nullopt, kSavedSignIn},
        {"a token with +", [](CloudTokens &record) { record.accessToken = QStringLiteral("a+b"); }, std::nullopt, kSavedSignIn},
        {"a token with /", [](CloudTokens &record) { record.refreshToken = QStringLiteral("a/b"); }, std::nullopt, kSavedSignIn},
        {"a token with =", [](CloudTokens &record) { record.accessToken = QStringLiteral("ab="); }, std::nullopt, kSavedSignIn},
        {"a token with a space", [](CloudTokens &record) { record.refreshToken = QStringLiteral("a b"); }, std::nullopt,
         kSavedSignIn},
        {"a token with a letter beyond ASCII", [](CloudTokens &record) { record.accessToken = QStringLiteral("caf\u00e9"); },
         std::nullopt, kSavedSignIn},
        {"tokens of 16,000 bytes", [&](CloudTokens &record) { record.accessToken = record.refreshToken = tokenOf16000; },
         std::nullopt, ""},
        {"a token of 16,001 bytes", [&](CloudTokens &record) { record.refreshToken = tokenOf16000 + QLatin1Char('t'); },
         std::nullopt, kSavedSignIn},
        {"an in-flight record", [](CloudTokens &record) { record.refreshState = RefreshState::inFlight; }, std::nullopt, ""},
        {"a revoked record with its account",
         [](CloudTokens &record) {
             // A revoked record turns the token rule around: both tokens must be empty, where the
             // other states need both filled. It must also still carry its verified account,
             // though a ready record may do without one.
             record.refreshState = RefreshState::revoked;
             record.accessToken.clear();
             record.refreshToken.clear();
             record.expiresAt = CloudTokens::distantPast;
         },
         heldAsStored, ""},
        {"a revoked record without an account",
         [](CloudTokens &record) {
             record.refreshState = RefreshState::revoked;
             record.accessToken.clear();
             record.refreshToken.clear();
             record.verifiedAccount.reset();
         },
         std::nullopt, kSavedSignIn},
        {"a revoked record with an access token",
         [](CloudTokens &record) {
             // Only the refresh token is cleared, so the access token left from validRecord() is
             // what remains. The next row does the reverse, and together they show that either
             // leftover token is enough for a refusal.
             record.refreshState = RefreshState::revoked;
             record.refreshToken.clear();
         },
         std::nullopt, kSavedSignIn},
        {"a revoked record with a refresh token",
         [](CloudTokens &record) {
             record.refreshState = RefreshState::revoked;
             record.accessToken.clear();
         },
         std::nullopt, kSavedSignIn},
        {"an expiry 360 s ahead", [](CloudTokens &record) { record.expiresAt = {kNow.secondsSinceReferenceDate + 360}; },
         std::nullopt, ""},
        {"an expiry 361 s ahead", [](CloudTokens &record) { record.expiresAt = {kNow.secondsSinceReferenceDate + 361}; },
         std::nullopt, kSavedSignIn},
        {"an expiry in the past", [](CloudTokens &record) { record.expiresAt = {kNow.secondsSinceReferenceDate - 86'400}; },
         std::nullopt, ""},
        {"an expiry that is not a number", [](CloudTokens &record) { record.expiresAt = {std::nan("")}; }, std::nullopt,
         kSavedSignIn},
        {"no verified account", [](CloudTokens &record) { record.verifiedAccount.reset(); }, std::nullopt, ""},
    };
    for (const Row &row : rows) {
        // A fresh record per row keeps the changes apart, since each callback edits it in place.
        CloudTokens record = validRecord();
        row.change(record);
        // The expiry has an upper limit but no lower one: 360 s ahead passes, 361 s fails and a
        // day in the past passes, so an expired record stays valid. NaN needs care when this check
        // changes, because every ordered comparison with it is false and a plain "too far ahead"
        // test would let it through.
        const std::string error = productErrorOf([&] { EXPECT_EQ(record.validated(signInApiBase(), row.held, kNow), record); });
        EXPECT_EQ(error, row.expected) << row.name;
    }
}

TEST(CloudTokensTest, VerifiedAccountMustBeThisConnectionsSignedInAccount)
{
    // Each of these letters takes two bytes in UTF-8, so 128 of them make exactly 256 bytes.
    const QString twoByteLetters128 = QString(128, QChar(0x00e4));
    struct Row {
        const char *name;
        std::function<void(QJsonObject &profile, QJsonObject &account)> change;
        bool passes;
    };
    // The rows place the limits in bytes, not characters: 129 two-byte letters are 258 bytes and
    // fail, although 129 is well below 256. A missing id still decodes and is refused by
    // validation. The e-mail may be absent and the name empty, but neither may reach 1,025 bytes.
    const Row rows[] = {
        {"an id of 256 bytes", [](QJsonObject &, QJsonObject &account) { account["id"] = QString(256, QLatin1Char('i')); }, true},
        {"an id of 256 bytes in two-byte letters", [&](QJsonObject &, QJsonObject &account) { account["id"] = twoByteLetters128; },
         true},
        {"an id of 257 bytes", [](QJsonObject &, QJsonObject &account) { account["id"] = QString(257, QLatin1Char('i')); }, false},
        {"an id of 129 two-byte letters",
         [&](QJsonObject &, QJsonObject &account) { account["id"] = twoByteLetters128 + QChar(0x00e4); }, false},
        {"an id with a line feed", [](QJsonObject &, QJsonObject &account) { account["id"] = "account\n1"; }, false},
        {"an empty id", [](QJsonObject &, QJsonObject &account) { account["id"] = ""; }, false},
        {"no id", [](QJsonObject &, QJsonObject &account) { account.remove("id"); }, false},
        {"an offline profile", [](QJsonObject &, QJsonObject &account) { account["isOfflineProfile"] = true; }, false},
        {"an account not signed in", [](QJsonObject &, QJsonObject &account) { account["isSignedIn"] = false; }, false},
        {"no e-mail", [](QJsonObject &, QJsonObject &account) { account.remove("email"); }, true},
        {"an e-mail of 1,025 bytes",
         [](QJsonObject &, QJsonObject &account) { account["email"] = QString(1'025, QLatin1Char('e')); }, false},
        {"an empty name", [](QJsonObject &, QJsonObject &account) { account["name"] = ""; }, true},
        {"a name of 1,025 bytes", [](QJsonObject &, QJsonObject &account) { account["name"] = QString(1'025, QLatin1Char('n')); },
         false},
        {"version 2", [](QJsonObject &profile, QJsonObject &) { profile["version"] = 2; }, false},
        {"another API base",
         [](QJsonObject &profile, QJsonObject &) { profile["apiBase"] = "https://127.0.0.1:8443/api/v2/"; }, false},
        {"the development flavour", [](QJsonObject &profile, QJsonObject &) { profile["flavor"] = "development"; }, false},
    };
    // Each profile is validated twice, by itself and inside an otherwise valid record. Both must
    // give the same message, so the record passes the profile's error on instead of replacing it
    // with kSavedSignIn.
    for (const Row &row : rows) {
        const VerifiedAccountProfile profile = profileWith(row.change);
        EXPECT_EQ(productErrorOf([&] { profile.validated(signInApiBase()); }), row.passes ? "" : kSavedAccount) << row.name;
        CloudTokens record = validRecord();
        record.verifiedAccount = profile;
        EXPECT_EQ(productErrorOf([&] { record.validated(signInApiBase(), std::nullopt, kNow); }),
                  row.passes ? "" : kSavedAccount)
            << row.name;
    }
}

TEST(CloudTokensTest, MakingAProfileChecksIt)
{
    // The host is typed in capitals and the path lacks its final slash. The profile must store the
    // normalised form, because later checks compare that text with the connection's base.
    const VerifiedAccountProfile profile = VerifiedAccountProfile::make(signedInAccount(), APIBase(QStringLiteral("https://HOST/api/v1")));
    EXPECT_EQ(profile.version(), 1);
    EXPECT_EQ(profile.apiBase(), QStringLiteral("https://host/api/v1/"));
    EXPECT_EQ(profile.flavor(), QStringLiteral("production"));
    EXPECT_EQ(profile.account(), signedInAccount());

    // The factory itself refuses an account that validation would refuse, so a bad profile can
    // only come from JSON.
    ProductAccount offline = signedInAccount();
    offline.isOfflineProfile = true;
    EXPECT_EQ(productErrorOf([&] { VerifiedAccountProfile::make(offline, signInApiBase()); }), kSavedAccount);
}

TEST(CloudTokensTest, DistantPastIsTheFirstDayOfTheCommonEra)
{
    // Midnight UTC on 1 January of year 1, pinned so that the constant keeps its value. The
    // revoked row above uses it as the expiry of a record without tokens.
    EXPECT_EQ(CloudTokens::distantPast, ReferenceDate::fromDateTime(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)));
}

TEST(CloudTokensTest, EncodingIsStableAndReadsBackExactly)
{
    CloudTokens record = validRecord();
    // Has more decimals than a double can hold at this size, where neighbouring values lie about
    // 0.0000001 s apart. The literal is rounded to the nearest double, and the encoding must write
    // enough digits to restore exactly that one.
    record.expiresAt = {800'000'300.123456789};
    const QByteArray bytes = record.encoded();
    EXPECT_EQ(record.encoded(), bytes);
    // Looks at the whole output, texts included. A fixture value with a space in it, such as a
    // full name for the account, would fail this check although the JSON is compact.
    EXPECT_FALSE(bytes.contains(' ') || bytes.contains('\n')) << bytes.toStdString();

    const CloudTokens decoded = CloudTokens::decode(bytes);
    EXPECT_EQ(decoded, record);
    // EXPECT_EQ on doubles allows no tolerance, so even a difference in the last bit fails.
    EXPECT_EQ(decoded.expiresAt.secondsSinceReferenceDate, 800'000'300.123456789);
    EXPECT_EQ(decoded.encoded(), bytes);

    record.verifiedAccount.reset();
    // An absent account is left out on writing instead of being written as null. Reading accepts
    // both forms.
    EXPECT_FALSE(record.toJson().contains("verifiedAccount"));
    EXPECT_EQ(CloudTokens::decode(record.encoded()), record);
}

TEST(CloudTokensTest, DecodingRefusesWhatIsNotARecord)
{
    // The hasProfile member counts only when decodes is true; rows that must throw just set it to
    // false.
    struct Row {
        const char *name;
        std::function<void(QJsonObject &)> change;
        bool decodes;
        bool hasProfile;
    };
    // Leniency covers two things: an unknown key, and a verified account that is absent or null.
    // The other rows must throw, including an unknown refresh state and faults inside the nested
    // objects. An account given as text is an error, not a missing account.
    const Row rows[] = {
        {"no verified account", [](QJsonObject &record) { record.remove("verifiedAccount"); }, true, false},
        {"a null verified account", [](QJsonObject &record) { record["verifiedAccount"] = QJsonValue::Null; }, true, false},
        {"an unknown key", [](QJsonObject &record) { record["comment"] = "kept aside"; }, true, true},
        {"no refresh state", [](QJsonObject &record) { record.remove("refreshState"); }, false, false},
        {"an unknown refresh state", [](QJsonObject &record) { record["refreshState"] = "expired"; }, false, false},
        {"no access token", [](QJsonObject &record) { record.remove("accessToken"); }, false, false},
        {"a schema version in text", [](QJsonObject &record) { record["schemaVersion"] = "1"; }, false, false},
        {"an expiry in text", [](QJsonObject &record) { record["expiresAt"] = "2026-01-01T00:00:00Z"; }, false, false},
        {"a configuration without its issuer",
         [](QJsonObject &record) {
             // Edits a copy of the nested object, so it has to be stored back in the record to
             // take effect. The profile row below does the same.
             QJsonObject configuration = record["configuration"].toObject();
             configuration.remove("issuer");
             record["configuration"] = configuration;
         },
         false, false},
        {"a verified account without its account",
         [](QJsonObject &record) {
             QJsonObject profile = record["verifiedAccount"].toObject();
             profile.remove("account");
             record["verifiedAccount"] = profile;
         },
         false, false},
        {"a verified account that is a text", [](QJsonObject &record) { record["verifiedAccount"] = "ada"; }, false, false},
    };
    for (const Row &row : rows) {
        // Starts from the record's own JSON, so the change in the row is the only difference from
        // bytes that decode.
        QJsonObject object = validRecord().toJson();
        row.change(object);
        const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
        if (!row.decodes) {
            EXPECT_THROW(CloudTokens::decode(bytes), JsonError) << row.name;
            // Skips the line below, where decoding the same bytes again would throw outside any
            // expectation and end the test at this row.
            continue;
        }
        EXPECT_EQ(CloudTokens::decode(bytes).verifiedAccount.has_value(), row.hasProfile) << row.name;
    }
}

TEST(CloudTokensTest, NamespaceNamesTheNormalisedBaseOfOneFlavour)
{
    // Two spellings of one base, differing in the case of the host and in the final slash. Both
    // must give one namespace, or the same connection would be known under two names.
    const APIBase typed(QStringLiteral("https://HOST/api/v1"));
    const APIBase normalised(QStringLiteral("https://host/api/v1/"));
    // The text is protocol name, flavour and normalised base, joined by line feeds. Left out, the
    // flavour comes out as production, and naming development changes just the middle part, which
    // keeps the two flavours apart on the same base.
    EXPECT_EQ(CloudTokens::namespaceFor(typed), QStringLiteral("quorvantis-broker-v1\nproduction\nhttps://host/api/v1/"));
    EXPECT_EQ(CloudTokens::namespaceFor(normalised), CloudTokens::namespaceFor(typed));
    EXPECT_EQ(CloudTokens::namespaceFor(typed, ProductFlavor::development),
              QStringLiteral("quorvantis-broker-v1\ndevelopment\nhttps://host/api/v1/"));
}

}
