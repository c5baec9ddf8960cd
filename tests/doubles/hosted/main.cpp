// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the hosted service double by hand: prints its API base, its stream address, the CA
// certificate to trust and the test account, then one line per request (a stream upgrade shows
// as 101). "/authorize" shows a page with "Allow" and "Deny".
#include "HostedDouble.h"

#include <tests/support/TestCertificates.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

// Flushes after each line, because stdout is usually buffered in blocks when it goes to a pipe or
// a file, and the addresses would then stay unseen while the event loop runs.
void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Method, path and status: never a token, a query or a body.
void logAnswers(HttpStandIn &server)
{
    // Takes the path and not the target, since the target still carries the query. The server
    // keeps one answer observer, so a later observeAnswers call would replace this one.
    server.observeAnswers([](const HttpStandIn::Request &request, int status) {
        print(QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(request.method), QString::fromLatin1(request.path)).arg(status));
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The hosted service double on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("The TLS port (default: any free one)."), QStringLiteral("N"));
    const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("Where the CA certificate is written (default: a temporary folder)."), QStringLiteral("DIR"));
    const QCommandLineOption plainOption(QStringLiteral("plain-http"), QStringLiteral("Also serve the API over plain HTTP."));
    parser.addOptions({portOption, stateOption, plainOption});
    parser.process(application);

    bool portValid = true;
    // Without the option the port is 0, which lets the system pick a free one. Text such as "abc"
    // clears portValid, while 70000 parses and is stopped by the range check; the cast to quint16
    // further down would otherwise turn it into 4464.
    const uint port = parser.isSet(portOption) ? parser.value(portOption).toUInt(&portValid) : 0;
    if (!portValid || port > 65535) {
        print(QStringLiteral("--port wants a number from 0 to 65535."));
        return 2;
    }
    // Declared in main's own scope so that the folder, and the certificate in it, last until the
    // event loop has ended; the destructor then removes both.
    std::optional<QTemporaryDir> temporary;
    QString state = parser.value(stateOption);
    if (state.isEmpty()) {
        temporary.emplace();
        state = temporary->path();
    }
    const TestCertificates &certificates = TestCertificates::shared();
    const QString authorityPath = QDir(state).absoluteFilePath(QStringLiteral("ca.pem"));
    QFile authority(authorityPath);
    // The order matters: the folder has to exist before open can create the file in it. The flush
    // brings a failed write to light here, since close returns nothing.
    if (!QDir().mkpath(state) || !authority.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || authority.write(certificates.authority.toPem()) < 0 || !authority.flush()) {
        print(QStringLiteral("Cannot write %1.").arg(authorityPath));
        return 1;
    }
    authority.close();

    HostedDouble hosted(certificates.serverConfiguration, {quint16(port), parser.isSet(plainOption)});
    // A port that is already taken shows only here, as the server's constructor does not report a
    // failed listen. The plain server is a pointer that can be null, so it is tested before it is
    // used.
    if (!hosted.server().isListening() || (hosted.plainServer() && !hosted.plainServer()->isListening())) {
        print(QStringLiteral("Cannot listen on 127.0.0.1:%1.").arg(port));
        return 1;
    }
    hosted.broker.knobs.authorizationPage = true;
    print(QStringLiteral("API base: %1").arg(hosted.apiBase()));
    print(QStringLiteral("Stream: %1").arg(hosted.streamUrl()));
    if (hosted.plainServer()) {
        print(QStringLiteral("Plain-HTTP API base: %1").arg(hosted.plainApiBase()));
        print(QStringLiteral("Plain-HTTP stream: %1").arg(hosted.plainStreamUrl()));
    }
    print(QStringLiteral("CA certificate: %1").arg(authorityPath));
    print(QStringLiteral("Account: %1, %2, %3")
              .arg(hosted.account.id, hosted.account.displayName, hosted.account.email.value_or(QStringLiteral("no e-mail"))));
    // Attached before exec, because connections are served only from the event loop: no request
    // can slip by unlogged.
    logAnswers(hosted.server());
    if (hosted.plainServer())
        logAnswers(*hosted.plainServer());
    return application.exec();
}
