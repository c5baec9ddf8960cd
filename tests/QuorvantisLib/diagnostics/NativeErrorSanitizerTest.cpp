// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/diagnostics/NativeErrorSanitizer.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {
struct RedactionCase {
    const char *name;
    QString input;
    QString expected;
};

// Rows are named in test output by their name, not a dump of their bytes.
void PrintTo(const RedactionCase &row, std::ostream *out)
{
    *out << row.name;
}

const RedactionCase kRedactionCases[] = {
    // Texts without credentials pass unchanged.
    {"plainDiagnostic", QStringLiteral("finish status=completed pcm_bytes=48000"),
     QStringLiteral("finish status=completed pcm_bytes=48000")},
    {"empty", QString(), QString()},
    {"tokenWordInProse", QStringLiteral("the token expired"), QStringLiteral("the token expired")},

    // Rule 1: sk-/sess- tokens, eight characters or more, replaced whole.
    {"skSevenCharacters", QStringLiteral("sk-1234567"), QStringLiteral("sk-1234567")},
    {"skEightCharacters", QStringLiteral("sk-12345678"), QStringLiteral("[REDACTED]")},
    {"skInsideASentence", QStringLiteral("used sk-proj_AbC-123456 today"), QStringLiteral("used [REDACTED] today")},
    {"sessUpperCase", QStringLiteral("SESS-abcdefgh"), QStringLiteral("[REDACTED]")},
    {"skWithoutWordBoundary", QStringLiteral("task-12345678"), QStringLiteral("task-12345678")},

    // Rule 2: the credential after "Bearer", up to white space, a comma or a semicolon.
    {"bearer", QStringLiteral("Bearer abc"), QStringLiteral("Bearer [REDACTED]")},
    {"bearerLowerCase", QStringLiteral("header bearer abc.def;next"), QStringLiteral("header bearer [REDACTED];next")},
    {"bearerUnicode", QStringLiteral("Bearer ключ, rest"), QStringLiteral("Bearer [REDACTED], rest")},

    // Rule 3: Basic and Digest Authorization headers, up to a semicolon or line feed.
    {"authorizationBasic", QStringLiteral("Authorization: Basic dXNlcjpwYXNz extra; next"),
     QStringLiteral("Authorization: Basic [REDACTED]; next")},
    {"authorizationDigestThenNewLine", QStringLiteral("authorization:digest  u=\"a\", r=\"b\"\nline two"),
     QStringLiteral("authorization:digest  [REDACTED]\nline two")},

    // Rule 4: environment-style assignments; the unquoted value runs to , ; line feed or }.
    {"apiKeyAssignment", QStringLiteral("OPENAI_API_KEY=abc def, next"),
     QStringLiteral("OPENAI_API_KEY=[REDACTED], next")},
    {"apiKeyAssignmentToBrace", QStringLiteral("{MY_SECRET_ACCESS_KEY = v1 v2}"),
     QStringLiteral("{MY_SECRET_ACCESS_KEY = [REDACTED]}")},
    {"doubleQuotedWithEscape", QStringLiteral("AWS_SECRET_ACCESS_KEY=\"p\\\"w;x\" tail; next"),
     QStringLiteral("AWS_SECRET_ACCESS_KEY=[REDACTED] tail; next")},
    {"singleQuoted", QStringLiteral("client-secret='a,b'"), QStringLiteral("client-secret=[REDACTED]")},
    {"lowerCaseNameEndingInPassword", QStringLiteral("mypassword=abc"), QStringLiteral("mypassword=[REDACTED]")},
    {"authTokenAssignment", QStringLiteral("GITHUB_AUTH_TOKEN=ghp;rest"), QStringLiteral("GITHUB_AUTH_TOKEN=[REDACTED];rest")},

    // Rule 5: fields of JSON-like objects; key, quotes and colon stay, a quoted value loses its quotes.
    {"jsonPassword", QStringLiteral("{\"password\": \"hunter2\", \"user\": \"bob\"}"),
     QStringLiteral("{\"password\": [REDACTED], \"user\": \"bob\"}")},
    {"jsonUnquotedToken", QStringLiteral("{\"id\": 4, access_token: abc123}"),
     QStringLiteral("{\"id\": 4, access_token: [REDACTED]}")},
    {"jsonEscapedQuote", QStringLiteral("{\"secret\":\"a\\\"b\"}"), QStringLiteral("{\"secret\":[REDACTED]}")},

    // Rule 6: query parameters, up to the next "&".
    {"queryToken", QStringLiteral("GET https://host/cb?token=abc123&state=xyz"),
     QStringLiteral("GET https://host/cb?token=[REDACTED]&state=xyz")},
    {"queryTokenAfterAmpersand", QStringLiteral("/v1?a=1&token=t0k&b=2 done"),
     QStringLiteral("/v1?a=1&token=[REDACTED]&b=2 done")},

    // Rule 7: labels in prose, also at the end of a longer word.
    {"apiKeyProvided", QStringLiteral("Incorrect API key provided: abc123xyz. See docs"),
     QStringLiteral("Incorrect API key provided: [REDACTED]")},
    {"privateKeyLabel", QStringLiteral("private key = \"-----BEGIN-----\", next"),
     QStringLiteral("private key = [REDACTED], next")},
    {"labelAtTheEndOfAWord", QStringLiteral("userpassword: letmein; ok"), QStringLiteral("userpassword: [REDACTED]; ok")},

    // Rule 8: a bare "private" key at the start or after a delimiter.
    {"privateAtStart", QStringLiteral("private: value one"), QStringLiteral("private: [REDACTED]")},
    {"privateAfterNewLine", QStringLiteral("first\n  private: abc, tail"), QStringLiteral("first\n  private: [REDACTED], tail")},
    {"privateMidLineStays", QStringLiteral("a private: note"), QStringLiteral("a private: note")},

    // Rules 9 to 11: the hosted sign-in's refresh tokens, PKCE verifiers and authorization codes.
    {"refreshTokenJsonKey", QStringLiteral("{\"accessToken\":\"A\",\"refreshToken\":\"R1\",\"expiresIn\":300}"),
     QStringLiteral("{\"accessToken\":[REDACTED],\"refreshToken\":[REDACTED],\"expiresIn\":300}")},
    {"refreshTokenSnakeJsonKey", QStringLiteral("{\"refresh_token\": \"R1\"}"), QStringLiteral("{\"refresh_token\": [REDACTED]}")},
    {"refreshTokenFormKeepsTheGrantType",
     QStringLiteral("grant_type=refresh_token&refresh_token=R1&resource=https://127.0.0.1/api/v1/"),
     QStringLiteral("grant_type=refresh_token&refresh_token=[REDACTED]&resource=https://127.0.0.1/api/v1/")},
    {"codeVerifierForm", QStringLiteral("code_verifier=V-1._~&client_id=quorvantis"),
     QStringLiteral("code_verifier=[REDACTED]&client_id=quorvantis")},
    {"codeVerifierJsonKey", QStringLiteral("{\"codeVerifier\":\"V1\"}"), QStringLiteral("{\"codeVerifier\":[REDACTED]}")},
    {"authorizationCodeInCallback", QStringLiteral("opened com.quorvantis.app:/oauth/callback?code=C&state=S"),
     QStringLiteral("opened com.quorvantis.app:/oauth/callback?code=[REDACTED]&state=S")},
    {"authorizationCodeAfterAmpersand", QStringLiteral("/oauth/callback?state=S&code=C"),
     QStringLiteral("/oauth/callback?state=S&code=[REDACTED]")},
    {"streamingDiagnosticCodeStays",
     QStringLiteral("code=NO_SPEECH ready=true sentBytes=96000 ackedBytes=96000 finishSent=true"),
     QStringLiteral("code=NO_SPEECH ready=true sentBytes=96000 ackedBytes=96000 finishSent=true")},

    // Later rules see earlier rules' output: the result is still one "[REDACTED]".
    {"redactedTwice", QStringLiteral("password: sk-abcdefgh1234"), QStringLiteral("password: [REDACTED]")},
    {"severalInOneLine", QStringLiteral("Bearer t1 then sk-abcdefghij and token=q"),
     QStringLiteral("Bearer [REDACTED] then [REDACTED] and token=[REDACTED]")},
};

class NativeErrorSanitizerRedaction : public testing::TestWithParam<RedactionCase> {};

TEST_P(NativeErrorSanitizerRedaction, RemovesCredentialsAndKeepsTheirLabels)
{
    EXPECT_EQ(NativeErrorSanitizer::sanitize(GetParam().input).toStdString(), GetParam().expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(NativeErrorSanitizer, NativeErrorSanitizerRedaction, testing::ValuesIn(kRedactionCases),
                         [](const auto &info) { return std::string(info.param.name); });
}
