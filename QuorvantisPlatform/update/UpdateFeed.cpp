// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdateFeed.h"

#include "Ed25519Signature.h"
#include "UpdaterError.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {
// Turns the feed's XML into release items and picks the one to offer. parse() walks the document
// with a single forward-only reader that the helpers share, so each helper must leave it at the
// end of the element it was given. One bad item rejects the whole feed; newest() then works on
// complete items only.
[[noreturn]] void malformed()
{
    throw UpdaterError::ofUpdater(UpdaterError::failed, QStringLiteral("The update feed could not be read."));
}

// The text of the current element, which must hold text only.
QString textOf(QXmlStreamReader &reader)
{
    const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (reader.hasError())
        malformed();
    return text.trimmed();
}

void readEnclosure(QXmlStreamReader &reader, UpdateItem &item)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    item.archiveURL = QUrl(attributes.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    bool isNumber = false;
    item.length = attributes.value(QStringLiteral("length")).toLongLong(&isNumber);
    if (!isNumber)
        item.length = 0;
    // A character outside Latin-1 becomes '?', which is not Base64 and so aborts the decoding. The
    // signature then stays empty and readItem() refuses the item by its size.
    const auto signature = QByteArray::fromBase64Encoding(
        attributes.value(UpdateFeed::xmlNamespace, QStringLiteral("edSignature")).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (signature)
        item.signature = signature.decoded;
    // Moves to the enclosure's end tag, so that the loop in readItem() goes on with the next
    // sibling.
    reader.skipCurrentElement();
}

UpdateItem readItem(QXmlStreamReader &reader)
{
    UpdateItem item;
    bool hasEnclosure = false;
    while (reader.readNextStartElement()) {
        if (reader.namespaceUri() == UpdateFeed::xmlNamespace && reader.name() == QLatin1String("version")) {
            item.versionString = textOf(reader);
        } else if (reader.namespaceUri() == UpdateFeed::xmlNamespace && reader.name() == QLatin1String("channel")) {
            item.channel = textOf(reader);
        } else if (reader.namespaceUri().isEmpty() && reader.name() == QLatin1String("enclosure")) {
            // A second enclosure would silently replace the first one's address, length and
            // signature.
            if (hasEnclosure)
                malformed();
            hasEnclosure = true;
            readEnclosure(reader, item);
        } else {
            reader.skipCurrentElement();
        }
    }
    // An item without a version element leaves the text empty, which versionOf() turns down.
    const std::optional<QVersionNumber> version = UpdateFeed::versionOf(item.versionString);
    if (!version || !hasEnclosure || !item.archiveURL.isValid() || item.archiveURL.scheme() != QLatin1String("https")
        || item.archiveURL.host().isEmpty() || item.length <= 0 || item.signature.size() != kEd25519SignatureLength)
        malformed();
    item.version = *version;
    return item;
}
}

QList<UpdateItem> UpdateFeed::parse(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("rss")
        || reader.attributes().value(QStringLiteral("version")) != QLatin1String("2.0"))
        malformed();
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("channel"))
        malformed();
    QList<UpdateItem> items;
    while (reader.readNextStartElement()) {
        if (reader.namespaceUri().isEmpty() && reader.name() == QLatin1String("item"))
            items.append(readItem(reader));
        else
            reader.skipCurrentElement();
    }
    // The loop ends in the same way at the closing tag and at an XML error, so a truncated
    // document is told apart only here.
    if (reader.hasError())
        malformed();
    return items;
}

std::optional<UpdateItem> UpdateFeed::newest(const QList<UpdateItem> &items, const QVersionNumber &running,
                                             const QSet<QString> &channels)
{
    std::optional<UpdateItem> newest;
    for (const UpdateItem &item : items) {
        if (!item.channel.isEmpty() && !channels.contains(item.channel))
            continue;
        // Compared by number, not as text: with 1.2 running, 1.10 wins over 1.3. Of equal versions
        // the first in the document stays. A trailing zero counts as higher, so 1.2.0 is above
        // 1.2.
        if (item.version > running && (!newest || item.version > newest->version))
            newest = item;
    }
    return newest;
}

std::optional<QVersionNumber> UpdateFeed::versionOf(const QString &text)
{
    // Nine digits at most keep each number within an int (999999999 is below 2147483647). \A and
    // \z span the whole text, so "1.10.0" passes while "1.2-beta", "1." and a trailing newline do
    // not.
    static const QRegularExpression numbers(QStringLiteral("\\A[0-9]{1,9}(\\.[0-9]{1,9})*\\z"));
    if (!numbers.match(text).hasMatch())
        return std::nullopt;
    return QVersionNumber::fromString(text);
}
