// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>

// The first `length` bytes of an open file, mapped read-only for as long as the mapping lives, so
// that a large file is read where the system already holds its pages instead of being copied into
// memory of its own. Every page is mapped at once, in order. The file must not shrink meanwhile:
// the files mapped here are only ever replaced whole (renamed over), never cut, and a mapping keeps
// the file it was made of. An empty file maps to no bytes. Throws FileError naming `path`.
class ReadOnlyMapping {
public:
    ReadOnlyMapping(int descriptor, qint64 length, const QString &path);
    ReadOnlyMapping(ReadOnlyMapping &&other) noexcept;
    ReadOnlyMapping &operator=(ReadOnlyMapping &&) = delete;
    ReadOnlyMapping(const ReadOnlyMapping &) = delete;
    ReadOnlyMapping &operator=(const ReadOnlyMapping &) = delete;
    ~ReadOnlyMapping();

    QByteArrayView bytes() const { return QByteArrayView(static_cast<const char *>(m_address), qsizetype(m_length)); }

private:
    std::size_t m_length = 0;
    void *m_address = nullptr;
};
