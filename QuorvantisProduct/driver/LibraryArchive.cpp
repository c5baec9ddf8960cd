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

template<typename Element>
void writeArray(json::Writer &writer, const QString &key, const QList<Element> &list)
{
    writer.key(key);
    writer.beginArray();
    for (const Element &element : list)
        element.writeJson(writer);
    writer.endArray();
}

} // namespace

LibraryArchive LibraryArchive::fromJson(const QByteArray &bytes)
{
    // A Library can hold many thousands of recordings: they are decoded straight from a
    // json::Tree. The paste history is short and goes through Qt's JSON form.
    const json::Tree tree(bytes);
    const json::TreeObject object = json::rootObject(tree);
    LibraryArchive archive;
    const QList<json::TreeObject> recordings =
        json::requireObjectElements(json::requireArray(object, kRecordings), kRecordings);
    archive.recordings.reserve(recordings.size());
    for (const json::TreeObject &element : recordings)
        archive.recordings.append(RecordingItem::fromJson(element));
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
