// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(CloudHTTPFailure, OnlyAnExactCodeOnAnAuthorizationStatusIsTerminal)
{
    struct Row {
        int status;
        std::optional<QString> code;
        bool terminal;
    };
    // The statuses 400, 401 and 403 can be terminal, and the code must match to the letter:
    // Invalid_Token with 401 is not. A known code does not help under 402 or 500, nor does 401
    // without a code.
    const Row rows[] = {
        {401, QStringLiteral("invalid_token"), true},
        {400, QStringLiteral("invalid_grant"), true},
        {403, QStringLiteral("SESSION_EXPIRED"), true},
        {401, QStringLiteral("Invalid_Token"), false},
        {402, QStringLiteral("invalid_token"), false},
        {401, std::nullopt, false},
        {500, QStringLiteral("SESSION_EXPIRED"), false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(CloudHTTPFailure(row.status, row.code, false).terminalCredential(), row.terminal)
            << row.status << ' ' << row.code.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(CloudHTTPFailure, TheDescriptionFollowsTheStatus)
{
    struct Row {
        int status;
        bool fromTokenEndpoint;
        const char *description;
    };
    // The token endpoint changes the sentence for 429 but not for a 5xx status, which reads the
    // same from either source.
    const Row rows[] = {
        {404, false, "The hosted API request failed (HTTP 404)."},
        {302, false, "The hosted API request failed (HTTP 302)."},
        {503, false, "The hosted service is temporarily unavailable. Try again shortly."},
        {500, true, "The hosted service is temporarily unavailable. Try again shortly."},
        {429, true, "Sign-in is temporarily rate limited. Try again shortly."},
        {429, false, "The hosted service is receiving too many requests. Try again shortly."},
        {403, false, "Your hosted session is unavailable. Sign in again."},
        {400, true, "Your hosted session is unavailable. Sign in again."},
    };
    for (const Row &row : rows) {
        // Each row carries the same service code, so a difference in wording can come only from
        // the status and the endpoint flag. With 404 the sentence stays the general one despite
        // invalid_grant.
        const CloudHTTPFailure failure(row.status, QStringLiteral("invalid_grant"), false, row.fromTokenEndpoint);
        EXPECT_EQ(failure.description().toStdString(), row.description) << row.status;
        // The service code given above does not show up in code(), which stays empty.
        EXPECT_TRUE(failure.code().isEmpty());
    }
}

} // namespace
