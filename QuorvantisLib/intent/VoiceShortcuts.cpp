// SPDX-License-Identifier: GPL-3.0-or-later
#include "VoiceShortcuts.h"

#include "TranscriptWords.h"

#include <QuorvantisFoundation/CanonicalEquivalence.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/UnreadableFiles.h>
#include <QuorvantisFoundation/Uuid.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace {

// Holds a list of spoken triggers with their texts, edits it, looks transcripts up in it and
// mirrors it to a JSON file. Edits build a new list, hand it to setShortcuts, which signals the
// change, and then call save. A lookup reduces transcript and trigger to words in the same way and
// compares them pairwise. Loading and saving share m_unreadableCopyName: a failed load sets it,
// and the next save must deal with the old file before it writes.
const QString kVoiceShortcutsFileName = QStringLiteral("voice-shortcuts.json");
// Far above any list a person keeps; a larger file is read as unreadable, and kept.
constexpr qint64 kVoiceShortcutsMaxFileBytes = 16 * 1024 * 1024;

// Flushes at once, so the line shows even when standard output is a pipe or a file and therefore
// buffered.
void printLine(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// All or nothing: the first bad element throws, so a partly read list never reaches m_shortcuts
// and the next save cannot drop the rest unnoticed. Repeated ids and empty texts are accepted.
QList<VoiceShortcut> decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw UserFacingError(QStringLiteral("The file is not JSON: ") + error.errorString() + u'.');
    if (!document.isArray())
        throw UserFacingError(QStringLiteral("The file is not a list of voice shortcuts."));
    QList<VoiceShortcut> shortcuts;
    const QJsonArray elements = document.array();
    for (qsizetype index = 0; index < elements.size(); ++index) {
        // An element that is not an object becomes an empty one here, so the key check below
        // rejects it for lacking "id".
        const QJsonObject object = elements[index].toObject();
        const QString position = QStringLiteral("Voice shortcut ") + QString::number(index + 1);
        for (const char *key : { "id", "trigger", "content" })
            if (!object.value(QLatin1String(key)).isString())
                throw UserFacingError(position + QStringLiteral(" has no text \"") + QLatin1String(key) + QStringLiteral("\"."));
        const std::optional<QUuid> id = parseUuid(object.value(QLatin1String("id")).toString());
        if (!id)
            throw UserFacingError(position + QStringLiteral(" has an \"id\" that is not a UUID."));
        shortcuts.append(VoiceShortcut { *id, object.value(QLatin1String("trigger")).toString(),
                                         object.value(QLatin1String("content")).toString() });
    }
    return shortcuts;
}

QByteArray encode(const QList<VoiceShortcut> &shortcuts)
{
    QJsonArray elements;
    for (const VoiceShortcut &shortcut : shortcuts)
        elements.append(QJsonObject { { QStringLiteral("id"), uuidText(shortcut.id, UuidCase::Upper) },
                                      { QStringLiteral("trigger"), shortcut.trigger },
                                      { QStringLiteral("content"), shortcut.content } });
    return QJsonDocument(elements).toJson(QJsonDocument::Compact);
}

}

VoiceShortcuts::VoiceShortcuts(QString homePath, QObject *parent)
    : QObject(parent)
    , m_homePath(std::move(homePath))
{
    load();
}

QString VoiceShortcuts::storagePath() const
{
    return m_homePath + QStringLiteral("/.tavro/quorvantis/") + kVoiceShortcutsFileName;
}

// The list is replaced before the signal goes out, so a slot that reads shortcuts() sees the new
// one.
void VoiceShortcuts::setShortcuts(QList<VoiceShortcut> shortcuts)
{
    m_shortcuts = std::move(shortcuts);
    Q_EMIT changed();
}

// A trigger that repeats an earlier one is stored all the same, but match() goes on returning the
// earlier content.
void VoiceShortcuts::add(const QString &trigger, const QString &content)
{
    QList<VoiceShortcut> shortcuts = m_shortcuts;
    shortcuts.append(VoiceShortcut { QUuid::createUuid(), trigger, content });
    setShortcuts(std::move(shortcuts));
    save();
}

// The offsets all refer to the list as it was before the call: 0 and 2 on A, B, C leave B.
// Repeated or out-of-range offsets have no effect.
void VoiceShortcuts::deleteAt(const QList<qsizetype> &offsets)
{
    QList<VoiceShortcut> kept;
    for (qsizetype index = 0; index < m_shortcuts.size(); ++index)
        if (!offsets.contains(index))
            kept.append(m_shortcuts[index]);
    setShortcuts(std::move(kept));
    save();
}

QStringList VoiceShortcuts::normalizedTokens(const QString &text)
{
    return punctuationTrimmedWords(text.toLower());
}

std::optional<QString> VoiceShortcuts::match(const QString &transcript) const
{
    const QStringList spoken = normalizedTokens(transcript);
    for (const VoiceShortcut &shortcut : m_shortcuts) {
        const QStringList trigger = normalizedTokens(shortcut.trigger);
        // The size test must come before std::equal, which is given no end for the spoken words
        // and would read past them if they were fewer.
        if (trigger.isEmpty() || trigger.size() != spoken.size())
            continue;
        // Compares by canonical equivalence, so an accented letter matches whether it is one code
        // point or a letter with a combining mark.
        if (std::equal(trigger.begin(), trigger.end(), spoken.begin(),
                       [](const QString &first, const QString &second) { return canonicallyEqual(first, second); }))
            return shortcut.content;
    }
    return std::nullopt;
}

void VoiceShortcuts::load()
{
    const QString path = storagePath();
    // A missing file is no failure: the list stays empty and no copy name is set.
    if (isMissingPath(path))
        return;
    QString reason;
    try {
        m_shortcuts = decode(readCapped(path, kVoiceShortcutsMaxFileBytes));
        return;
    } catch (const UserFacingError &error) {
        reason = error.description();
    }
    m_unreadableCopyName = unreadableCopyName(kVoiceShortcutsFileName);
    printLine(QStringLiteral("Failed to load voice shortcuts: ") + reason + QStringLiteral(" It is kept as ")
              + m_unreadableCopyName + QStringLiteral(" before the next save."));
}

// A failed save leaves the list in memory as it is; the next one writes it whole again.
void VoiceShortcuts::save()
{
    const QString path = storagePath();
    try {
        ensureDirectoryKeepingMode(QFileInfo(path).absolutePath());
        if (!m_unreadableCopyName.isEmpty()) {
            if (!isMissingPath(path))
                keepUnreadableFile(path, m_unreadableCopyName);
            // Cleared only once the old file is dealt with. If keeping it throws, the name stays
            // for the next save and the write below is skipped, so the unreadable file is not
            // replaced.
            m_unreadableCopyName.clear();
        }
        writeAtomically(path, encode(m_shortcuts));
    } catch (const FileError &error) {
        printLine(QStringLiteral("Failed to save voice shortcuts: ") + error.description());
    }
}
