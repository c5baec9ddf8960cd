// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostExecutable.h"

#include <QtEndian>

#include <elf.h>

namespace {

#if defined(__x86_64__)
constexpr quint16 kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr quint16 kHostMachine = EM_AARCH64;
#else
#error "the ELF machine of this architecture is not known"
#endif

// 16 identification bytes, 2 for the type and 2 for the machine make 20.
static_assert(host_executable::kHeaderBytes == EI_NIDENT + 4, "the identification, the type and the machine");

} // namespace

namespace host_executable {

bool isHeader(QByteArrayView start)
{
    if (start.size() < kHeaderBytes)
        return false;
    // The machine field lies at offset 18, which the size test above puts within reach. Reading it
    // as little-endian before EI_DATA is tested does no harm: a big-endian file fails that test
    // anyway.
    const quint16 machine = qFromLittleEndian<quint16>(start.data() + EI_NIDENT + 2);
    return start.first(SELFMAG) == QByteArrayView(ELFMAG, SELFMAG) && start[EI_CLASS] == char(ELFCLASS64)
        && start[EI_DATA] == char(ELFDATA2LSB) && machine == kHostMachine;
}

} // namespace host_executable
