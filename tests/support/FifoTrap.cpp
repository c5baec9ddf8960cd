// SPDX-License-Identifier: GPL-3.0-or-later
#include "FifoTrap.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

FifoTrap::FifoTrap()
    : m_path(m_folder.filePath(QStringLiteral("trap")))
{
    if (!m_folder.isValid() || ::mkfifo(QFile::encodeName(m_path).constData(), 0600) != 0)
        throw std::runtime_error("the FIFO could not be made");
    m_writer = std::thread([this] { serve(); });
}

FifoTrap::~FifoTrap()
{
    m_closing = true;
    // The writer's open returns once a reader is there: this one.
    const int release = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    m_writer.join();
    if (release >= 0)
        ::close(release);
}

void FifoTrap::serve()
{
    const QByteArray path = QFile::encodeName(m_path);
    while (true) {
        const int writer = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (m_closing) {
            if (writer >= 0)
                ::close(writer);
            return;
        }
        if (writer < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        m_opened = true;
        // Nothing is written: the reader meets the end of the file.
        ::close(writer);
    }
}
