// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryArchive.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/PresentDocument.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <map>
#include <vector>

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

// The recordings of every list named "recordings", read as the document is checked, each with its
// place in the document. An entry that broke its rules is held as empty, with why: thrown only once
// the whole document is known to be sound and the entry to be one of the list that counts.
struct LibraryArchiveReadEntries {
    QList<RecordingItem> recordings;
    std::vector<qsizetype> positions;
    std::map<qsizetype, std::exception_ptr> failures;

    void read(const json::TreeObject &element, qsizetype position)
    {
        positions.push_back(position);
        try {
            recordings.append(RecordingItem::fromJson(element));
        } catch (...) {
            failures.emplace(recordings.size(), std::current_exception());
            recordings.append(RecordingItem());
        }
    }

    // The entries of `elements`, the folded objects of one list, which were read one after another.
    QList<RecordingItem> take(const QList<json::TreeObject> &elements)
    {
        if (elements.isEmpty())
            return {};
        const qsizetype first =
            std::lower_bound(positions.begin(), positions.end(), elements.front().position()) - positions.begin();
        Q_ASSERT(first + elements.size() <= recordings.size() && positions[first] == elements.front().position());
        const auto failure = failures.lower_bound(first);
        if (failure != failures.end() && failure->first < first + elements.size())
            std::rethrow_exception(failure->second);
        if (first == 0 && elements.size() == recordings.size())
            return std::move(recordings);
        return recordings.mid(first, elements.size());
    }
};

} // namespace

LibraryArchive LibraryArchive::fromJson(const QByteArray &bytes)
{
    // A Library can hold many thousands of recordings. Each is read as the document is checked,
    // from the nodes of its own object, which go once the entry is made: the document is read
    // once, and no tree of the whole of it is ever built. The paste history is short and goes
    // through Qt's JSON form.
    LibraryArchiveReadEntries entries;
    const json::Tree tree(bytes, json::Tree::ListReader {
        .member = kRecordings,
        .read = [&entries](const json::TreeObject &element, qsizetype position) { entries.read(element, position); },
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
