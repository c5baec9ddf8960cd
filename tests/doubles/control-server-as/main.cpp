// SPDX-License-Identifier: GPL-3.0-or-later
// Switches to the user id given first (and its group of the same number) unless it runs as that
// user already, starts a control server over the state folder given second, writes "listening" to
// standard output, and serves until standard input closes. Every request it routes writes "routed"
// to standard output and is answered with an empty result. Switching needs root.
#include <QuorvantisControlIntegration/server/LocalControlServer.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <tests/doubles/ExecUntilInputCloses.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>

namespace {

class AnnouncingRouter final : public ControlRequestHandler {
public:
    QCoro::Task<ControlResponse> handleAwaitingCompletion(ControlRequest request) override
    {
        std::puts("routed");
        std::fflush(stdout);
        co_return ControlResponse::success(request.id, ControlValue::Object {});
    }
};

bool switchUser(uid_t user)
{
    if (::getuid() == user && ::geteuid() == user)
        return true;
    const gid_t group = gid_t(user);
    return ::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(user) == 0 && ::geteuid() == user;
}

}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: quorvantis-control-server-as UID STATE-FOLDER\n", stderr);
        return 2;
    }
    if (!switchUser(uid_t(std::strtoul(argv[1], nullptr, 10)))) {
        std::perror("switching user");
        return 1;
    }
    SystemScheduler scheduler(&application);
    LocalControlServer server(false, QString::fromLocal8Bit(argv[2]), std::make_shared<AnnouncingRouter>(), scheduler);
    try {
        server.start();
    } catch (const UserFacingError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::puts("listening");
    std::fflush(stdout);

    const int status = execUntilInputCloses(application);
    server.stop();
    return status;
}
