// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/protocol/HostedWireCache.h>

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/APIBase.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace hosted_wire_cache_test {

// The lookups use this spelling, so a bootstrap recorded under another one is found only if both
// normalise to the same base.
APIBase cacheTestBase()
{
    return APIBase(QStringLiteral("https://api.example.invalid/v1/"));
}
// A complete announcement: both protocol members are present, and the cache is expected to read
// them as `HostedWireProtocol::current()`.
const QByteArray kAdvertising =
    R"({"account":{"id":"a"},"wireVersion":"1.0","capabilities":["version-negotiation","pcm-s16le-24000-mono","audio-ack","session-authorize"]})";

// An upper-case scheme and a missing final slash still lead to the same entry, so the count stays
// at one and a later bootstrap replaces the earlier one. A base recorded without protocol members
// gives nullopt, while a base that was never recorded throws.
TEST(HostedWireCacheTest, ABootstrapIsRememberedPerNormalisedBase)
{
    HostedWireCache cache;
    cache.record(kAdvertising, APIBase(QStringLiteral("HTTPS://api.example.invalid/v1")));
    EXPECT_EQ(cache.protocolMetadata(cacheTestBase()), HostedWireProtocol::current());
    EXPECT_EQ(cache.entries.size(), 1u);

    cache.record(R"({"account":{"id":"a"}})", cacheTestBase());
    EXPECT_EQ(cache.protocolMetadata(cacheTestBase()), std::nullopt);
    EXPECT_EQ(cache.entries.size(), 1u);

    EXPECT_EQ(productErrorOf([&] { cache.protocolMetadata(APIBase(QStringLiteral("https://api.example.invalid/v2/"))); }),
              "Restore your hosted account before starting a recording with this API.");
}

// `record` throws the error and also remembers it, so a later lookup fails with the same sentence
// instead of acting as if nothing had been recorded.
TEST(HostedWireCacheTest, AFailedBootstrapThrowsItsErrorUntilTheNextOneIsRecorded)
{
    struct Row {
        const char *name;
        QByteArray body;
        std::string sentence;
    };
    const Row rows[] = {
        {"an array", "[]", "The hosted API returned invalid account metadata."},
        {"one member", R"({"wireVersion":"1.0"})", "The hosted API returned incomplete recording protocol metadata."},
        {"version 2", R"({"wireVersion":"2.0","capabilities":[]})",
         "This hosted API uses an unsupported recording protocol. Update Quorvantis or choose a compatible API."},
    };
    for (const Row &row : rows) {
        HostedWireCache cache;
        EXPECT_EQ(productErrorOf([&] { cache.record(row.body, cacheTestBase()); }), row.sentence) << row.name;
        // Asked twice to show that throwing the remembered error does not use it up. Only the next
        // good bootstrap clears it.
        for (int call = 0; call < 2; ++call)
            EXPECT_EQ(productErrorOf([&] { cache.protocolMetadata(cacheTestBase()); }), row.sentence) << row.name;
        cache.record(kAdvertising, cacheTestBase());
        EXPECT_EQ(cache.protocolMetadata(cacheTestBase()), HostedWireProtocol::current()) << row.name;
    }
}

// A body that cannot be parsed keeps the JsonError type and its description, both from `record`
// and from each later lookup, and is not turned into a ProductError.
TEST(HostedWireCacheTest, ABodyThatIsNotJsonKeepsItsJsonError)
{
    HostedWireCache cache;
    QString recorded;
    try {
        cache.record("{\"account\":", cacheTestBase());
        // Reached only if `record` did not throw. The description it would have saved then stays
        // empty, which the check after the block reports as well.
        ADD_FAILURE() << "the body was accepted";
    } catch (const JsonError &error) {
        recorded = error.description();
    }
    EXPECT_FALSE(recorded.isEmpty());
    for (int call = 0; call < 2; ++call) {
        try {
            cache.protocolMetadata(cacheTestBase());
            ADD_FAILURE() << "nothing was thrown";
        } catch (const JsonError &error) {
            EXPECT_EQ(error.description(), recorded);
        }
    }
}

} // namespace hosted_wire_cache_test
