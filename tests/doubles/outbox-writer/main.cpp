// SPDX-License-Identifier: GPL-3.0-or-later
// Rewrites the hosted outbox of the folder given as the only argument with the outboxes of
// OutboxTurns.h, by turns and without end, and writes "written" to standard output after each
// write. The outbox's test kills it with SIGKILL and then reads what it left.
#include "OutboxTurns.h"

#include <QuorvantisCloudIntegration/library/HostedOutboxDocument.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: quorvantis-outbox-writer FOLDER\n", stderr);
        return 2;
    }
    const HostedOutboxDocument document(QString::fromLocal8Bit(argv[1]));
    for (std::size_t turn = 0;; ++turn) {
        document.persistOutbox(outboxOfTurn(turn));
        std::puts("written");
        std::fflush(stdout);
    }
}
