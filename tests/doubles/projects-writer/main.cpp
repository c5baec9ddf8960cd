// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the project store at the document given as the first argument and writes "loaded". With
// an active id as the second argument it waits for one line on standard input, makes that project
// the active one and writes "saved" or "failed: " and the message. With "--contend" it saves the
// settings as loaded, unchanged, over and over until a line or the end arrives on standard input,
// then writes "saved " and the number of writes (or "failed: " and the message): a second writer
// contending for the lock without changing the document's bytes. With "--hold" it takes the lock
// file's record lock without loading anything, writes "held" and keeps it until a line or the end
// arrives on standard input: another program in the middle of a change.
#include <QuorvantisLib/projects/ProjectStore.h>

#include <QuorvantisFoundation/UserFacingError.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
bool standardInputSpoke()
{
    pollfd input { STDIN_FILENO, POLLIN, 0 };
    return ::poll(&input, 1, 0) > 0;
}
}

int main(int argc, char **argv)
{
    const QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: quorvantis-projects-writer DOCUMENT (ACTIVE-ID | --contend | --hold)\n", stderr);
        return 2;
    }
    if (std::strcmp(argv[2], "--hold") == 0) {
        const std::string lockPath = std::string(argv[1]) + ".lock";
        const int descriptor = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor < 0 || ::lockf(descriptor, F_LOCK, 0) != 0) {
            std::puts("failed: the lock could not be taken");
            return 1;
        }
        std::puts("held");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        return 0;
    }
    ProjectStore store(QString::fromLocal8Bit(argv[1]));
    std::puts("loaded");
    std::fflush(stdout);
    try {
        if (std::strcmp(argv[2], "--contend") == 0) {
            long writes = 0;
            for (; !standardInputSpoke(); ++writes)
                store.save();
            std::printf("saved %ld\n", writes);
            return 0;
        }
        std::string line;
        std::getline(std::cin, line);
        store.setActive(QString::fromLocal8Bit(argv[2]));
        std::puts("saved");
    } catch (const UserFacingError &error) {
        std::printf("failed: %s\n", error.description().toUtf8().constData());
    }
    return 0;
}
