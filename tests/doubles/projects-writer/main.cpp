// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the project store at the document given as the first argument, writes "loaded", waits for
// one line on standard input, makes the second argument the active project and writes "saved" or
// "failed: " and the message.
#include <QuorvantisLib/projects/ProjectStore.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: quorvantis-projects-writer DOCUMENT ACTIVE-ID\n", stderr);
        return 2;
    }
    ProjectStore store(QString::fromLocal8Bit(argv[1]));
    std::puts("loaded");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    try {
        store.setActive(QString::fromLocal8Bit(argv[2]));
        std::puts("saved");
    } catch (const UserFacingError &error) {
        std::printf("failed: %s\n", error.description().toUtf8().constData());
    }
    return 0;
}
