// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/BundleInfo.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/model/ProductUpdateSafety.h>
#include <QuorvantisProduct/update/ProductUpdateConfiguration.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace ProductUpdateConfigurationTest {

// The port and the path are deliberately unusual: neither is restricted for an accepted feed.
const QString validFeed = u"https://updates.example.test:8443/any/path/feed.xml"_s;
// The canonical text of 32 bytes.
const QString validKey = QString::fromLatin1(QByteArray(32, '\x5a').toBase64());

// An invalid QVariant leaves its entry out of the map altogether. That keeps a missing value apart
// from one of the wrong type, such as a number.
QVariantMap information(const QVariant &feed, const QVariant &key)
{
    QVariantMap info;
    if (feed.isValid())
        info.insert(QLatin1String(BundleInfo::kUpdateFeedURLKey), feed);
    if (key.isValid())
        info.insert(QLatin1String(BundleInfo::kUpdatePublicKeyKey), key);
    return info;
}

TEST(ProductUpdateConfigurationTest, AProductionBuildWithAnHttpsFeedAndACanonicalKeyIsConfigured)
{
    // Base64 writes each 3 bytes as 4 characters: 30 bytes give 40, and the last 2 bytes give 3
    // characters and one "=", 44 in all.
    ASSERT_EQ(validKey.size(), 44);
    const ProductUpdateConfiguration configuration = ProductUpdateConfiguration::validated(
        ProductFlavor::production, ProductIdentity::bundleIdentifier(), information(validFeed, validKey), false);
    EXPECT_EQ(configuration.feedURL, QUrl(validFeed));
    EXPECT_EQ(configuration.publicKey, validKey);
    EXPECT_EQ(configuration.publicKeyBytes(), QByteArray(32, '\x5a'));

    // Built a second time from the same input, because equality has to compare the values held and
    // not the object.
    const ProductUpdateConfiguration again = ProductUpdateConfiguration::validated(
        ProductFlavor::production, ProductIdentity::bundleIdentifier(), information(validFeed, validKey), false);
    EXPECT_EQ(configuration, again);
    const QString otherKey = QString::fromLatin1(QByteArray(32, '\x01').toBase64());
    // Differs from the first configuration in the key alone, so the comparison has to take the key
    // into account.
    EXPECT_NE(configuration, (ProductUpdateConfiguration {.feedURL = QUrl(validFeed), .publicKey = otherKey}));
}

// Each row departs from the accepted set-up in one respect, so a refusal can be traced to that one
// rule. The rows share one error kind and one sentence, whatever the reason.
TEST(ProductUpdateConfigurationTest, EveryOtherSetUpIsRefusedAsUnavailable)
{
    const QString identifier = ProductIdentity::bundleIdentifier();
    struct Case {
        const char *name;
        ProductFlavor flavor = ProductFlavor::production;
        // Empty stands for a program without any identifier, which is refused just like a wrong
        // one.
        std::optional<QString> bundleIdentifier;
        QVariant feed;
        QVariant key;
        // Defaults to false, so only the preview row has to spell it out.
        bool isPreview = false;
    };
    // Encodes properly whatever the length, so only the byte count is wrong. 31, 32 and 33 bytes
    // all become 44 characters of Base64, so the length of the text cannot tell them apart; the
    // decoded size has to be checked.
    const auto keyOfLength = [](int bytes) { return QString::fromLatin1(QByteArray(bytes, '\x5a').toBase64()); };
    // The feed with a bare question mark has a query that is present but empty, so testing the
    // query text for emptiness would let it through. The padding row cuts the final "=", leaving
    // 43 characters that no longer match the canonical form.
    const Case cases[] = {
        {"development flavour", ProductFlavor::development, identifier, validFeed, validKey},
        {"preview run", ProductFlavor::production, identifier, validFeed, validKey, true},
        {"no bundle identifier", ProductFlavor::production, std::nullopt, validFeed, validKey},
        {"identifier in another case", ProductFlavor::production, identifier.toUpper(), validFeed, validKey},
        {"development identifier", ProductFlavor::production, ProductFlavor(ProductFlavor::development).bundleIdentifier(),
         validFeed, validKey},
        {"no feed", ProductFlavor::production, identifier, QVariant(), validKey},
        {"feed is a number", ProductFlavor::production, identifier, 443, validKey},
        {"plain http feed", ProductFlavor::production, identifier, u"http://updates.example.test/feed.xml"_s, validKey},
        {"feed with a user", ProductFlavor::production, identifier, u"https://user@updates.example.test/feed.xml"_s,
         validKey},
        {"feed with a password", ProductFlavor::production, identifier,
         u"https://:secret@updates.example.test/feed.xml"_s, validKey},
        {"feed with a query", ProductFlavor::production, identifier, u"https://updates.example.test/feed.xml?a=1"_s,
         validKey},
        {"feed with a bare question mark", ProductFlavor::production, identifier,
         u"https://updates.example.test/feed.xml?"_s, validKey},
        {"feed with a fragment", ProductFlavor::production, identifier, u"https://updates.example.test/feed.xml#top"_s,
         validKey},
        {"feed without a host", ProductFlavor::production, identifier, u"https:///x"_s, validKey},
        {"no key", ProductFlavor::production, identifier, validFeed, QVariant()},
        {"key is a number", ProductFlavor::production, identifier, validFeed, 32},
        {"key with a trailing line break", ProductFlavor::production, identifier, validFeed, validKey + u"\n"_s},
        {"key with spaces around it", ProductFlavor::production, identifier, validFeed, u" "_s + validKey + u" "_s},
        {"key without padding", ProductFlavor::production, identifier, validFeed, validKey.chopped(1)},
        {"key of 31 bytes", ProductFlavor::production, identifier, validFeed, keyOfLength(31)},
        {"key of 33 bytes", ProductFlavor::production, identifier, validFeed, keyOfLength(33)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ProductUpdateConfiguration::validated(c.flavor, c.bundleIdentifier, information(c.feed, c.key), c.isPreview);
            // Reached only if validation did not throw, which turns a wrongly accepted set-up into
            // a failure under the row's name.
            ADD_FAILURE() << "accepted";
        } catch (const ProductUpdateError &error) {
            EXPECT_EQ(error.kind(), ProductUpdateError::Kind::unavailable);
            EXPECT_EQ(error.description(), u"Updates are unavailable in this build."_s);
        }
    }
}

}
