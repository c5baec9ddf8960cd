// SPDX-License-Identifier: GPL-3.0-or-later
#include "EnvFile.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <QStringDecoder>

namespace {

// Reads a file of KEY=value lines into a hash. The read yields nothing when the file cannot be
// read or is not valid UTF-8, whereas an empty file yields an empty hash.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

// A "\r\n" pair counts as two breaks; the empty line between them is skipped.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QString withoutEnclosingQuotes(const QString &value)
{
    // Removes one matching pair; a lone quote or a mixed pair stays.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

}

QHash<QString, QString> EnvFile::parse(QStringView text)
{
    QHash<QString, QString> entries;
    qsizetype lineStart = 0;
    // Runs one past the last character, so a final line without a break is still handled.
    for (qsizetype position = 0; position <= text.size(); ++position) {
        if (position < text.size() && !isLineBreak(text[position]))
            continue;
        QString line = trimmedOfUnicodeWhiteSpace(text.sliced(lineStart, position - lineStart));
        lineStart = position + 1;
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(QLatin1String("export ")))
            line.remove(0, 7);
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        // The first "=" divides, so `A=b=c` gives "b=c", and a repeated key keeps its last value.
        // Trimming precedes unquoting, so spaces inside quotes survive.
        entries.insert(trimmedOfUnicodeWhiteSpace(QStringView(line).first(equals)),
            withoutEnclosingQuotes(trimmedOfUnicodeWhiteSpace(QStringView(line).sliced(equals + 1))));
    }
    return entries;
}

std::optional<QHash<QString, QString>> EnvFile::read(const QString &path)
{
    QByteArray bytes;
    try {
        bytes = readCapped(path, kMaxFileBytes);
    } catch (const FileError &) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return parse(text);
}
