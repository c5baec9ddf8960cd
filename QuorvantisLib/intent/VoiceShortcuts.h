// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// A spoken phrase that stands for a stored text: saying exactly `trigger` delivers `content`.
struct VoiceShortcut {
    QUuid id;
    QString trigger;
    QString content;

    bool operator==(const VoiceShortcut &) const = default;
};

// The voice shortcuts of one home folder, kept in "<home>/.tavro/quorvantis/voice-shortcuts.json"
// and read once, at creation: from then on the list in memory is the truth, rewritten whole after
// each add and delete. Neither reading nor writing reports to the caller; each failure writes one
// line to standard output. A file that could not be read is kept beside it as
// "voice-shortcuts.json.unreadable-<UTC time>" before the first save replaces it. Main thread.
class VoiceShortcuts final : public QObject {
    Q_OBJECT

public:
    explicit VoiceShortcuts(QString homePath, QObject *parent = nullptr);

    const QList<VoiceShortcut> &shortcuts() const { return m_shortcuts; }
    // Announces the new list; does not save it.
    void setShortcuts(QList<VoiceShortcut> shortcuts);

    // Appends a shortcut with a new id and the texts as they are, then saves.
    void add(const QString &trigger, const QString &content);
    // Removes the shortcuts at these positions of the list, then saves once.
    void deleteAt(const QList<qsizetype> &offsets);

    // The content of the first shortcut whose trigger has the transcript's words: letter case,
    // spacing and punctuation at the words' ends aside. A trigger without words never matches.
    std::optional<QString> match(const QString &transcript) const;

    // The lower-cased words of `text` without the punctuation at their ends.
    static QStringList normalizedTokens(const QString &text);

    QString storagePath() const;

Q_SIGNALS:
    // The list was assigned, also to an equal one.
    void changed();

private:
    void load();
    void save();

    const QString m_homePath;
    QList<VoiceShortcut> m_shortcuts;
    // Set while the file at the storage path could not be read: the name it is kept under before
    // the first save replaces it.
    QString m_unreadableCopyName;
};
