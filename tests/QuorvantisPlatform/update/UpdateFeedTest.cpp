// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/update/UpdateFeed.h>
#include <QuorvantisPlatform/update/UpdaterError.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace UpdateFeedTest {

const QByteArray signature = QByteArray(64, 's').toBase64();

QByteArray feedOf(const QByteArray &item)
{
    return "<rss version=\"2.0\" xmlns:qv=\"urn:quorvantis:update\"><channel><title>Q</title>" + item
        + "</channel></rss>";
}

QByteArray item(const QByteArray &version, const QByteArray &url = "https://downloads.example.test/Q.AppImage",
                const QByteArray &length = "10", const QByteArray &itemSignature = signature)
{
    return "<item><qv:version>" + version + "</qv:version><enclosure url=\"" + url + "\" length=\"" + length
        + "\" qv:edSignature=\"" + itemSignature + "\"/></item>";
}

TEST(UpdateFeedTest, AWellFormedItemIsRead)
{
    const QList<UpdateItem> items = UpdateFeed::parse(feedOf(item("2.10.1")));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].version, QVersionNumber(2, 10, 1));
    EXPECT_EQ(items[0].versionString, u"2.10.1"_s);
    EXPECT_EQ(items[0].archiveURL, QUrl(u"https://downloads.example.test/Q.AppImage"_s));
    EXPECT_EQ(items[0].length, 10);
    // The attribute carries base64 and the parsed item the decoded bytes: 88 characters become 64
    // bytes again.
    EXPECT_EQ(items[0].signature, QByteArray(64, 's'));
    // A channel without items is a valid feed and gives an empty list, not an error.
    EXPECT_TRUE(UpdateFeed::parse(feedOf({})).isEmpty());
}

TEST(UpdateFeedTest, AMalformedFeedOrItemIsRefusedWhole)
{
    const struct {
        const char *name;
        QByteArray document;
    } cases[] = {
        {"not xml", "{}"},
        {"not rss", "<feed><channel/></feed>"},
        {"rss of another version", "<rss version=\"0.91\"><channel/></rss>"},
        {"a version with a suffix", feedOf(item("2.0-beta"))},
        {"no version", feedOf(item(""))},
        {"an http archive", feedOf(item("2.0", "http://downloads.example.test/Q.AppImage"))},
        {"an archive without host", feedOf(item("2.0", "https:///Q.AppImage"))},
        {"no length", feedOf(item("2.0", "https://downloads.example.test/Q.AppImage", ""))},
        {"a zero length", feedOf(item("2.0", "https://downloads.example.test/Q.AppImage", "0"))},
        {"a short signature",
         feedOf(item("2.0", "https://downloads.example.test/Q.AppImage", "10", QByteArray(63, 's').toBase64()))},
        {"no enclosure", feedOf("<item><qv:version>2.0</qv:version></item>")},
        {"truncated", feedOf(item("2.0")).chopped(12)},
    };
    // Two rows are close calls: 63 bytes still make valid base64, so just the decoded length is
    // wrong, and chopped(12) leaves "</ch" of the 16 closing characters, so the item before it is
    // complete and yet must not be returned.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(UpdateFeed::parse(c.document), UpdaterError);
    }
}

}
