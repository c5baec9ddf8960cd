// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryArchive.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/PresentDocument.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFileInfo>

namespace {

const QString kRecordings = QStringLiteral("recordings");
const QString kReceipts = QStringLiteral("receipts");
// The entries of both lists lie two levels below the document's root.
constexpr int kElementDepth = 2;

template<typename Element>
void writeArray(json::Writer &writer, const QString &key, const QList<Element> &list)
{
    writer.key(key);
    writer.beginArray();
    for (const Element &element : list)
        element.writeJson(writer);
    writer.endArray();
}

// Every entry in order, each read from a small tree of its own, gone once the entry is made.
QList<RecordingItem> decodedRecordings(const QList<json::TreeObject> &elements)
{
    QList<RecordingItem> recordings;
    recordings.reserve(elements.size());
    for (const json::TreeObject &element : elements) {
        const json::Tree entry(element);
        recordings.append(RecordingItem::fromJson(json::rootObject(entry)));
    }
    return recordings;
}

} // namespace

LibraryArchive LibraryArchive::fromJson(const QByteArray &bytes)
{
    // A Library can hold many thousands of recordings. The document is checked whole first, with
    // every element of the two lists folded, so that no tree of the whole document is ever built:
    // each recording is then read from a small tree of its own, gone once the entry is made. The
    // paste history is short and goes through Qt's JSON form.
    const json::Tree tree(bytes, kElementDepth);
    const json::TreeObject object = json::rootObject(tree);
    LibraryArchive archive;
    archive.recordings =
        decodedRecordings(json::requireObjectElements(json::requireArray(object, kRecordings), kRecordings));
    for (const json::TreeObject &element : json::requireObjectElements(json::requireArray(object, kReceipts), kReceipts))
        archive.receipts.append(PasteReceipt::fromJson(element.toJsonObject()));
    return archive;
}

void LibraryArchive::writeJson(json::Writer &writer) const
{
    // Written in one pass, straight into the file: a large Library is never held as a document.
    // The two members keep their stored order, recordings first.
    writer.beginObject();
    writeArray(writer, kRecordings, recordings);
    writeArray(writer, kReceipts, receipts);
    writer.endObject();
}

QString LibraryArchive::filePath(const QString &directory)
{
    return QDir(directory).filePath(QStringLiteral("library.json"));
}

std::optional<LibraryArchive> LibraryArchive::read(const QString &directory)
{
    const std::optional<QByteArray> bytes = readPresentDocument(filePath(directory), maximumFileBytes, [] {
        throw ProductError(QStringLiteral("The Library file is too large to open."));
    });
    if (!bytes)
        return std::nullopt;
    return fromJson(*bytes);
}

void LibraryArchive::write(const QString &directory) const
{
    if (!QFileInfo(directory).isDir())
        ensurePrivateDirectory(directory);
    AtomicFileWriter file(filePath(directory));
    json::Writer writer([&file](QByteArrayView bytes) { file.write(bytes); });
    writeJson(writer);
    writer.finish();
    file.commit();
}
