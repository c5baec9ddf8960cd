// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryArchive.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString kRecordings = QStringLiteral("recordings");
const QString kReceipts = QStringLiteral("receipts");

template<typename Element>
QJsonArray array(const QList<Element> &list)
{
    QJsonArray encoded;
    for (const Element &element : list)
        encoded.append(element.toJson());
    return encoded;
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

QByteArray LibraryArchive::toJson() const
{
    // QJsonObject sorts its keys, which would put "receipts" first: the two members are joined
    // by hand to keep the stored order.
    const QByteArray recordingsText = QJsonDocument(array(recordings)).toJson(QJsonDocument::Compact);
    const QByteArray receiptsText = QJsonDocument(array(receipts)).toJson(QJsonDocument::Compact);
    return "{\"recordings\":" + recordingsText + ",\"receipts\":" + receiptsText + '}';
}

QString LibraryArchive::filePath(const QString &directory)
{
    return QDir(directory).filePath(QStringLiteral("library.json"));
}

std::optional<LibraryArchive> LibraryArchive::read(const QString &directory)
{
    const QString path = filePath(directory);
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw FileError::fromErrno(QStringLiteral("inspect"), path, errno);
    }
    if (S_ISREG(status.st_mode) && status.st_size > maximumFileBytes)
        throw ProductError(QStringLiteral("The Library file is too large to open."));
    return fromJson(readCapped(path, maximumFileBytes));
}

void LibraryArchive::write(const QString &directory) const
{
    const QByteArray bytes = toJson();
    if (!QFileInfo(directory).isDir())
        ensurePrivateDirectory(directory);
    writeAtomically(filePath(directory), bytes);
}
