// SPDX-License-Identifier: GPL-3.0-or-later
// Saves the two alternating documents into the folder given as the only argument, by turns and
// without end, and writes "saved" to standard output after each save. The preferences tests kill
// it with SIGKILL at some point and then read what it left.
#include "AlternatingDocuments.h"

#include <QuorvantisProduct/model/PreferencesStore.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: quorvantis-preferences-writer FOLDER\n", stderr);
        return 2;
    }
    const PreferencesStore store(QString::fromLocal8Bit(argv[1]));
    const std::array<ProductPreferences, 2> documents = alternatingDocuments();
    for (std::size_t turn = 0;; ++turn) {
        store.save(documents[turn % documents.size()]);
        std::puts("saved");
        std::fflush(stdout);
    }
}
