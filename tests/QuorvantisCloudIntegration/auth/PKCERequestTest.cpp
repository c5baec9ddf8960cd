// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/auth/PKCERequest.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/QuorvantisCloudIntegration/auth/SignInDocument.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace pkce_request_test {

using namespace sign_in_document;

// Checks how a request is drawn from a random source, turned into an authorization URL and matched
// against the callback that answers it. Most tests take their request from pkceFixedRequest, whose
// scripted source makes the verifier, challenge and state known text, and their configuration from
// validSignInConfiguration. Failures are compared as the sentence that productErrorOf returns,
// with an empty sentence standing for success. The sentences below therefore show which check
// turned a callback down, and so also the order in which the checks run.
const std::string kCouldNotStart = "Secure sign-in could not be started.";
const std::string kForeignCallback = "The sign-in callback did not match this application.";
const std::string kOtherRequest = "The sign-in response did not match the active request. Please try again.";
const std::string kInvalidCode = "The sign-in response did not include a valid authorization code.";
const std::string kInvalidResponse = "The sign-in response was invalid.";

// The verifier is made of 32 zero bytes and the state of 32 bytes 0xff, so a request drawn in the
// wrong order shows.
const QString kZeroVerifier = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
// The challenge is computed from the verifier's text, so this value has to change together with
// kZeroVerifier.
const QString kZeroChallenge = QStringLiteral("DwBzhbb51LfusnSGBa_hqYSgo7-j8BTQnip4TOnlzRo");
// 32 bytes are 256 bits, which base64url cuts into 42 groups of six ones, each an underscore, and
// four bits left over. Those are filled up to 111100, which is 60 and written as 8.
const QString kOnesState = QStringLiteral("__________________________________________8");

// The source counts its calls in a local captured by reference, so it can be called only until
// this function returns. That works because a request takes its random bytes while it is being
// constructed.
PKCERequest pkceFixedRequest()
{
    int draws = 0;
    return PKCERequest([&draws](std::span<char> bytes) {
        // The count is compared before it is raised: draw 0 fills the verifier with zero bytes and
        // draw 1 fills the state with 0xff. The challenge needs no draw of its own.
        std::fill(bytes.begin(), bytes.end(), draws++ == 0 ? '\0' : '\xff');
        return true;
    });
}

TEST(PKCERequestTest, EachRequestDrawsAFreshVerifierAndStateOfBase64UrlText)
{
    const PKCERequest first;
    const PKCERequest second;
    EXPECT_NE(first.verifier(), second.verifier());
    EXPECT_NE(first.state(), second.state());
    // Catches a request that uses one draw for both fields, which the two comparisons above would
    // let through.
    EXPECT_NE(first.verifier(), first.state());
    // 32 bytes give 43 characters once the padding is left off, since 256 / 6 rounds up to 43. The
    // pattern is anchored because a longer text containing 43 good characters would otherwise
    // match, and the hyphen stands last in the set so that it is taken literally.
    static const QRegularExpression base64Url(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{43}")));
    for (const PKCERequest &request : {first, second}) {
        for (const QString &field : {request.verifier(), request.challenge(), request.state()})
            EXPECT_TRUE(base64Url.match(field).hasMatch()) << field.toStdString();
        // Ties the stored challenge to this request's own verifier; the pattern alone would accept
        // the challenge of another one.
        EXPECT_EQ(request.challenge(), PKCERequest::challenge(request.verifier()));
    }

    const PKCERequest fixed = pkceFixedRequest();
    EXPECT_EQ(fixed.verifier(), kZeroVerifier);
    EXPECT_EQ(fixed.challenge(), kZeroChallenge);
    EXPECT_EQ(fixed.state(), kOnesState);
}

TEST(PKCERequestTest, TheChallengeIsTheUnpaddedBase64UrlOfTheVerifiersSha256)
{
    // The pair is the worked example of RFC 7636, so the expected text does not depend on the
    // hashing under test.
    EXPECT_EQ(PKCERequest::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(PKCERequestTest, AFailingRandomSourceGivesNoRequest)
{
    // Draw 0 is the verifier's and draw 1 the state's, so each of the two is refused once.
    for (const int failingDraw : {0, 1}) {
        int draws = 0;
        std::optional<PKCERequest> request;
        EXPECT_EQ(productErrorOf([&] {
                      request.emplace([&](std::span<char> bytes) {
                          // The buffer is filled even on the refused draw, which leaves the
                          // returned false as the one sign of failure.
                          std::fill(bytes.begin(), bytes.end(), 'x');
                          // With failingDraw 1, the first call compares 0 with 1 and succeeds, and
                          // the second compares 1 with 1 and fails.
                          return draws++ != failingDraw;
                      });
                  }),
                  kCouldNotStart)
            << failingDraw;
        // The constructor threw inside emplace, so the optional stays empty and no half-drawn
        // request is left behind.
        EXPECT_FALSE(request);
    }
}

TEST(PKCERequestTest, TheAuthorizationURLCarriesTheEightItemsInOrder)
{
    const PKCERequest request = pkceFixedRequest();
    const QUrl url = request.authorizationURL(validSignInConfiguration());
    // Comparing the whole encoded text pins the order of the items, which is alphabetical by name,
    // as well as their escaping: slashes and colons inside values are escaped, and the spaces
    // between scopes become %20 and not a plus sign.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              "https://127.0.0.1:8443/authorize?client_id=quorvantis&code_challenge=" + kZeroChallenge
                  + "&code_challenge_method=S256&redirect_uri=com.quorvantis.app%3A%2Foauth%2Fcallback"
                    "&resource=https%3A%2F%2F127.0.0.1%3A8443%2Fapi%2Fv1%2F&response_type=code"
                    "&scope=offline_access%20recordings%2Fread%20recordings%2Fwrite&state="
                  + kOnesState)
        << url.toString(QUrl::FullyEncoded).toStdString();

    // The resource is the API base as the document wrote it, and the scopes keep its order.
    CloudAuthConfiguration written = validSignInConfiguration();
    written.apiBase = brokerAddress("/api/v1");
    written.scopes = QStringList({"recordings/write", "offline_access", "recordings/read"});
    const QString query = request.authorizationURL(written).query(QUrl::FullyEncoded);
    // The closing ampersand is part of the check: a slash added after v1 would come before it and
    // break the match.
    EXPECT_TRUE(query.contains(QStringLiteral("&resource=https%3A%2F%2F127.0.0.1%3A8443%2Fapi%2Fv1&"))) << query.toStdString();
    EXPECT_TRUE(query.contains(QStringLiteral("&scope=recordings%2Fwrite%20offline_access%20recordings%2Fread&")))
        << query.toStdString();

    CloudAuthConfiguration development = validSignInConfiguration();
    // The field is set directly, past the checks of fromJson, and everything else stays that of
    // the production build. The mismatch is therefore for authorizationURL itself to notice.
    development.clientId = CloudAuthConfiguration::clientID(ProductFlavor::development);
    EXPECT_EQ(productErrorOf([&] { request.authorizationURL(development); }),
              "The API returned an incompatible sign-in configuration.");
}

// 👍🏽 percent-encoded: one user-perceived character, four UTF-16 units.
QString pkceEncodedThumbs(qsizetype count)
{
    return QStringLiteral("%F0%9F%91%8D%F0%9F%8F%BD").repeated(count);
}

TEST(PKCERequestTest, TheCallbackMustBeOursForThisRequestWithOneValidCodeOrARefusal)
{
    const PKCERequest request = pkceFixedRequest();
    const CloudAuthConfiguration configuration = validSignInConfiguration();
    // The state consists of base64url characters, which need no escaping in a query, so the text
    // can be pasted in as it is.
    const QString state = QStringLiteral("state=") + kOnesState;
    const QString ours = QStringLiteral("com.quorvantis.app:/oauth/callback?");
    // The decoded form of the longest code the table accepts: 4096 user-perceived characters,
    // which are 16,384 UTF-16 units. A limit counted in units or code points would refuse it.
    const QString thumbs4096 = QString::fromUtf8("\U0001F44D\U0001F3FD").repeated(4096);

    struct Row {
        QString callback;
        std::string error;
        std::optional<QString> code;   // none for the refusal when there is no error
    };
    // The accepted rows show that the items may come in either order, that a plus sign stays a
    // plus while %20 becomes a space, and that names differing in case are ignored as unknown. The
    // refused rows fix the precedence: a wrong state wins over an empty code or a server error,
    // and an error item beside a code makes the response invalid. An empty fragment is enough to
    // make the callback foreign, and so is %C3, a lone UTF-8 lead byte. One character past 4096
    // makes the code invalid.
    const Row rows[] = {
        {ours + state + "&code=abc", "", QStringLiteral("abc")},
        {ours + "code=abc&" + state, "", QStringLiteral("abc")},
        {ours + state + "&code=a%20b+c%2B", "", QStringLiteral("a b+c+")},
        {ours + state + "&code=abc&State=other&Code=x&Error=access_denied", "", QStringLiteral("abc")},
        {ours + state + "&code=" + pkceEncodedThumbs(4096), "", thumbs4096},
        {ours + state + "&error=access_denied", "", std::nullopt},
        // Not our callback.
        {"com.quorvantis.app://oauth/callback?" + state + "&code=abc", kForeignCallback, {}},
        {"com.quorvantis.app://user@/oauth/callback?" + state + "&code=abc", kForeignCallback, {}},
        {"com.quorvantis.dev:/oauth/callback?" + state + "&code=abc", kForeignCallback, {}},
        {"COM.quorvantis.app:/oauth/callback?" + state + "&code=abc", kForeignCallback, {}},
        {"com.quorvantis.app:/oauth/callback/?" + state + "&code=abc", kForeignCallback, {}},
        {"com.quorvantis.app:oauth/callback?" + state + "&code=abc", kForeignCallback, {}},
        {ours + state + "&code=abc#", kForeignCallback, {}},
        {ours + state + "&code=abc#top", kForeignCallback, {}},
        {ours + state + "&code=a b", kForeignCallback, {}},
        {ours + state + "&code=%zz", kForeignCallback, {}},
        {ours + state + "&code=%C3", kForeignCallback, {}},
        {"/oauth/callback?" + state + "&code=abc", kForeignCallback, {}},
        // Not this request's answer, whatever the code says.
        {ours + "code=abc", kOtherRequest, {}},
        {ours + "state=other&code=abc", kOtherRequest, {}},
        {ours + "state&code=abc", kOtherRequest, {}},
        {ours + "state=&code=abc", kOtherRequest, {}},
        {ours + state + "&" + state + "&code=abc", kOtherRequest, {}},
        {ours + "State=" + kOnesState + "&code=abc", kOtherRequest, {}},
        {ours + "state=other&code=", kOtherRequest, {}},
        {ours + "state=other&error=server_error", kOtherRequest, {}},
        // No acceptable code.
        {ours + state, kInvalidCode, {}},
        {ours + state + "&code=", kInvalidCode, {}},
        {ours + state + "&code", kInvalidCode, {}},
        {ours + state + "&code=abc&code=abc", kInvalidCode, {}},
        {ours + state + "&code=" + pkceEncodedThumbs(4097), kInvalidCode, {}},
        // Errors other than one refusal without a code.
        {ours + state + "&error=access_denied&code=abc", kInvalidResponse, {}},
        {ours + state + "&error=server_error", kInvalidResponse, {}},
        {ours + state + "&error", kInvalidResponse, {}},
        {ours + state + "&error=access_denied&error=access_denied", kInvalidResponse, {}},
    };
    for (const Row &row : rows) {
        // Declared inside the loop so that a row cannot pass on the outcome of the row before it.
        std::optional<PKCERequest::CallbackOutcome> outcome;
        // The row is named by its first 120 characters, since the longest callbacks hold about
        // 98,000: 4096 times 24 characters of escapes.
        EXPECT_EQ(productErrorOf([&] { outcome = request.callbackOutcome(row.callback, configuration); }), row.error)
            << row.callback.left(120).toStdString();
        // A refused row has no code either, so going on would compare its empty outcome with a
        // denied access and fail.
        if (!row.error.empty())
            continue;
        const PKCERequest::CallbackOutcome expected =
            row.code ? PKCERequest::CallbackOutcome::authorizationCode(*row.code) : PKCERequest::CallbackOutcome::accessDenied();
        // An empty optional compares unequal to a value, so a callback that wrongly threw is
        // reported here without being dereferenced.
        EXPECT_EQ(outcome, expected) << row.callback.left(120).toStdString();
    }
}

TEST(PKCERequestTest, ValidatingTheCallbackGivesTheCodeAndTurnsARefusalIntoAnError)
{
    const PKCERequest request = pkceFixedRequest();
    const CloudAuthConfiguration configuration = validSignInConfiguration();
    const QString ours = QStringLiteral("com.quorvantis.app:/oauth/callback?state=") + kOnesState;
    EXPECT_EQ(request.validateCallback(ours + "&code=abc", configuration), QStringLiteral("abc"));
    // callbackOutcome reports the same refusal as an ordinary value; validateCallback can return
    // nothing but a code, so here it has to throw.
    EXPECT_EQ(productErrorOf([&] { request.validateCallback(ours + "&error=access_denied", configuration); }),
              "Sign-in was not completed.");
    // The other failures keep the sentence they have in callbackOutcome.
    EXPECT_EQ(productErrorOf([&] { request.validateCallback(ours, configuration); }), kInvalidCode);
}

}
