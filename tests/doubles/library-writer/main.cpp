// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the two alternating Libraries into the folder given as the only argument, by turns and
// without end, and writes "saved" to standard output after each write. The driver's tests kill it
// with SIGKILL at some point and then read what it left.
#include "AlternatingLibraries.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: quorvantis-library-writer FOLDER\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const std::array<LibraryArchive, 2> libraries = alternatingLibraries();
    for (std::size_t turn = 0;; ++turn) {
        libraries[turn % libraries.size()].write(folder);
        std::puts("saved");
        std::fflush(stdout);
    }
}
