// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryArchive.h"
#include "LibraryEntryReader.h"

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
    // A Library can hold many thousands of recordings. The document is checked here, with every
    // recording kept folded, and each recording's text is handed over as soon as it is checked, to
    // be read on other threads meanwhile: no tree of the whole document is ever built. The paste
    // history is short and goes through Qt's JSON form.
    LibraryEntryReader entries;
    const json::Tree tree(bytes, json::Tree::ListReader {
        .member = kRecordings,
        .read = [&entries](QByteArrayView text, qsizetype position) { entries.add(text, position); },
    });
    const json::TreeObject object = json::rootObject(tree);
    LibraryArchive archive;
    // Of a list given twice, the last one's.
    archive.recordings =
        entries.take(json::requireObjectElements(json::requireArray(object, kRecordings), kRecordings));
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
    // Parsed where the system holds the file's pages: a copy of a large file costs as much as the
    // check of its text. Nothing read keeps a reference to the mapping's bytes.
    const std::optional<ReadOnlyMapping> file = mapPresentDocument(filePath(directory), maximumFileBytes, [] {
        throw ProductError(QStringLiteral("The Library file is too large to open."));
    });
    if (!file)
        return std::nullopt;
    return fromJson(QByteArray::fromRawData(file->bytes().data(), file->bytes().size()));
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
