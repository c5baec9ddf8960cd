// SPDX-License-Identifier: GPL-3.0-or-later
// The user's browser in a browser sign-in, started by xdg-open as the handler of https addresses
// that a test names in the desktop it gives the application (HostedAccountEndToEndTest):
//   quorvantis-sign-in-browser URL
// fetches URL, a page of a service on this computer signed by the authority in the PEM file that
// QUORVANTIS_LOOPBACK_CA_FILE names, without following its redirect, and opens the address the
// redirect names with xdg-open, as a browser hands a link of another scheme to the desktop. Each
// step ends with a line appended to the file QUORVANTIS_SIGN_IN_BROWSER_REPORT names: "fetched
// <status>", then "opened <xdg-open's exit status>". Exits 0 once the callback was opened. With
// QUORVANTIS_SIGN_IN_BROWSER_FORGES set, it first opens the callback with a state of its own, as
// any page the user visits may, and reports "forged <xdg-open's exit status>".
#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <optional>

namespace {

void report(const QString &path, const QByteArray &line)
{
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

// Opens `address` as a browser hands a link of another scheme to the desktop; xdg-open's exit
// status, or none when it did not end in time.
std::optional<int> openWithDesktop(const QString &address)
{
    QProcess opener;
    opener.setProcessChannelMode(QProcess::ForwardedChannels);
    opener.start(QStringLiteral("xdg-open"), {address});
    if (!opener.waitForFinished(30000)) {
        opener.kill();
        opener.waitForFinished();
        return std::nullopt;
    }
    return opener.exitStatus() == QProcess::NormalExit ? opener.exitCode() : -1;
}

QSslConfiguration trustingTheTestAuthority()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile authority(qEnvironmentVariable("QUORVANTIS_LOOPBACK_CA_FILE"));
    if (authority.open(QIODevice::ReadOnly))
        tls.addCaCertificates(QSslCertificate::fromData(authority.readAll(), QSsl::Pem));
    return tls;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QUrl page = arguments.size() == 1 ? QUrl(arguments[0], QUrl::StrictMode) : QUrl();
    const QString reportPath = qEnvironmentVariable("QUORVANTIS_SIGN_IN_BROWSER_REPORT");
    // Only a page of this computer: the stand-in never reaches another host.
    if (reportPath.isEmpty() || !page.isValid() || page.scheme() != QLatin1String("https")
        || (page.host() != QLatin1String("127.0.0.1") && page.host() != QLatin1String("localhost"))) {
        std::fputs("usage: QUORVANTIS_SIGN_IN_BROWSER_REPORT=FILE quorvantis-sign-in-browser https://127.0.0.1:PORT/...\n",
                   stderr);
        return 2;
    }

    QNetworkAccessManager network;
    QNetworkRequest request(page);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(trustingTheTestAuthority());
    request.setTransferTimeout(10000);
    QNetworkReply *reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::finished, &application, &QCoreApplication::quit);
    application.exec();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    report(reportPath, "fetched " + QByteArray::number(status));
    const QByteArray callback = reply->rawHeader("Location");
    if (callback.isEmpty())
        return 1;

    if (qEnvironmentVariableIsSet("QUORVANTIS_SIGN_IN_BROWSER_FORGES")) {
        QUrl forged(QString::fromUtf8(callback), QUrl::StrictMode);
        QUrlQuery query(forged);
        query.removeAllQueryItems(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
        forged.setQuery(query);
        const std::optional<int> opened = openWithDesktop(forged.toString(QUrl::FullyEncoded));
        report(reportPath, "forged " + (opened ? QByteArray::number(*opened) : QByteArray("timeout")));
    }
    const std::optional<int> opened = openWithDesktop(QString::fromUtf8(callback));
    report(reportPath, "opened " + (opened ? QByteArray::number(*opened) : QByteArray("timeout")));
    return opened == 0 ? 0 : 1;
}
