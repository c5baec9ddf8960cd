// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

// The executable format of the recognizer the application ships.
namespace host_executable {

// How many bytes of a file's start isHeader needs.
inline constexpr qsizetype kHeaderBytes = 20;

// Whether `start`, the first bytes of a file, begin the header of a 64-bit little-endian ELF file
// for this machine. A 32-bit or foreign executable, a script or a shorter start is not.
bool isHeader(QByteArrayView start);

} // namespace host_executable
