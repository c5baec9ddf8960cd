// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReadOnlyMapping.h"

#include "FileError.h"

#include <cerrno>
#include <utility>
#include <sys/mman.h>

ReadOnlyMapping::ReadOnlyMapping(int descriptor, qint64 length, const QString &path)
    : m_length(std::size_t(length))
{
    if (m_length == 0)
        return;
    // The pages are taken in one call rather than a fault at a time as the reader reaches them.
    void *const address = ::mmap(nullptr, m_length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
    if (address == MAP_FAILED)
        throw FileError::fromErrno(QStringLiteral("map"), path, errno);
    m_address = address;
    ::madvise(m_address, m_length, MADV_SEQUENTIAL);
}

ReadOnlyMapping::ReadOnlyMapping(ReadOnlyMapping &&other) noexcept
    : m_length(std::exchange(other.m_length, 0))
    , m_address(std::exchange(other.m_address, nullptr))
{
}

ReadOnlyMapping::~ReadOnlyMapping()
{
    if (m_address)
        ::munmap(m_address, m_length);
}
