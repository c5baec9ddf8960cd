// SPDX-License-Identifier: GPL-3.0-or-later
// Installs one update into a copy and prints "installed" once it is in place, for the test that
// kills an installation at a random instant.
//
//   quorvantis-update-installer COPY ARCHIVE-URL LENGTH SIGNATURE-BASE64 KEY-BASE64 AUTHORITY-PEM
//
// Exits 0 once installed, 1 when the installation failed, 2 for wrong arguments.

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisPlatform/update/FeedUpdater.h>
#include <QuorvantisPlatform/update/UpdateInstaller.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {
QCoro::Task<void> installOnce(UpdateInstaller &installer, HttpRequest request, UpdateItem item)
{
    int status = 1;
    try {
        QCoro::Task<void> installing = installer.install(std::move(request), std::move(item), [] {
            return std::optional<UpdaterError>();
        });
        co_await std::move(installing);
        std::fputs("installed\n", stdout);
        std::fflush(stdout);
        status = 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    QCoreApplication::exit(status);
}
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 7)
        return 2;
    QFile authority(arguments[6]);
    if (!authority.open(QIODevice::ReadOnly))
        return 2;

    UpdateItem item;
    item.archiveURL = QUrl(arguments[2]);
    item.length = arguments[3].toLongLong();
    item.signature = QByteArray::fromBase64(arguments[4].toLatin1());
    HttpRequest request;
    request.url = item.archiveURL;
    request.allowsRedirect = FeedUpdater::redirectRule();
    request.extraCertificateAuthorities = QSslCertificate::fromData(authority.readAll());

    SystemScheduler scheduler(&application);
    HttpClient client(scheduler);
    UpdateInstaller installer(client, arguments[1], QByteArray::fromBase64(arguments[5].toLatin1()));
    const SharedTask<void> running(installOnce(installer, std::move(request), std::move(item)));
    return QCoreApplication::exec();
}
