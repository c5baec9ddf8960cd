// SPDX-License-Identifier: GPL-3.0-or-later
// Rewrites the transcription retry journal of the folder given as the only argument with the
// journals of RetryJournalTurns.h, by turns and without end, and writes "written" to standard
// output after each write. The journal's test kills it with SIGKILL and then loads what it left.
#include "RetryJournalTurns.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: quorvantis-retry-journal-writer FOLDER\n", stderr);
        return 2;
    }
    const TranscriptionRetryJournal journal(QString::fromLocal8Bit(argv[1]));
    for (std::size_t turn = 0;; ++turn) {
        journal.write(retryJournalOfTurn(turn));
        std::puts("written");
        std::fflush(stdout);
    }
}
