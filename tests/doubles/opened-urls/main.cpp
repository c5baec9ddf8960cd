// SPDX-License-Identifier: GPL-3.0-or-later
// Either end of opened-URL forwarding:
//   quorvantis-opened-urls forward FOLDER URL...   exits 0 once the listener acknowledged, else 1
//                                                  (without URLs: a reopen);
//   quorvantis-opened-urls listen FOLDER           listens, writes "listening", then every URL it
//                                                  receives on a line of its own ("reopen" for a
//                                                  reopen), until standard input closes.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisPlatform/linux/OpenedUrlForwarder.h>
#include <QuorvantisPlatform/linux/OpenedUrlListener.h>

#include <tests/doubles/ExecUntilInputCloses.h>

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("forward"))
        return forwardOpenedUrls(arguments[1], arguments.mid(2)) == OpenedUrlHandOver::acknowledged ? 0 : 1;
    if (arguments.size() != 2 || arguments[0] != QLatin1String("listen")) {
        std::fputs("usage: quorvantis-opened-urls forward FOLDER URL... | listen FOLDER\n", stderr);
        return 2;
    }
    SystemScheduler scheduler(&application);
    OpenedUrlListener listener(scheduler);
    if (!listener.listen(arguments[1], [](const QStringList &urls) {
            for (const QString &url : urls)
                std::puts(url.toUtf8().constData());
            if (urls.isEmpty())
                std::puts("reopen");
            std::fflush(stdout);
        }))
        return 1;
    std::puts("listening");
    std::fflush(stdout);

    return execUntilInputCloses(application);
}
