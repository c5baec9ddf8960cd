// SPDX-License-Identifier: GPL-3.0-or-later
#include "Exchange.h"

#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>

#include <QFile>
#include <QProcess>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The value of the line "<label>: <value>" of the program's output.
QString printed(const QByteArray &output, const QByteArray &label)
{
    // The label must stand at the start of the line. For "API base: x" the label has 8 characters
    // and the value starts at index 10. The first matching line wins, and an empty string means
    // there was none.
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(label + ": "))
            return QString::fromUtf8(line.mid(label.size() + 2));
    }
    return {};
}

TEST(HostedDoubleProgramTest, ItPrintsItsApiBaseAndAuthorityAndShowsAnAuthorizationPage)
{
    // Declared before the process, so the directory outlives the program that works in it.
    TemporaryHome state;
    QProcess program;
    program.start(QStringLiteral(QUORVANTIS_HOSTED_DOUBLE), {QStringLiteral("--state"), state.path()});
    QByteArray output;
    // Reading takes the bytes out of the process, so they are collected in `output` and the search
    // covers all of it. A line that arrives in two pieces is still found, and the checks further
    // down can read earlier lines.
    const auto printedLine = [&](const QByteArray &text) {
        return runUntil([&] {
            output += program.readAllStandardOutput();
            return output.contains(text);
        }, std::chrono::seconds(30));
    };
    // The values read below must have been printed by the time this line shows up, as printed()
    // does not wait for more output.
    ASSERT_TRUE(printedLine("Account: ")) << output.toStdString();
    const QString apiBase = printed(output, "API base");
    ASSERT_TRUE(apiBase.startsWith(QStringLiteral("https://127.0.0.1:")) && apiBase.endsWith(QStringLiteral("/api/v1/")));
    EXPECT_EQ(printed(output, "Stream"), QStringLiteral("wss") + apiBase.mid(5) + QStringLiteral("transcription/stream"));
    EXPECT_EQ(printed(output, "CA certificate"), state.filePath(QStringLiteral("ca.pem")));
    QFile authority(state.filePath(QStringLiteral("ca.pem")));
    ASSERT_TRUE(authority.open(QIODevice::ReadOnly));

    QUrlQuery query;
    query.setQueryItems({{QStringLiteral("client_id"), QStringLiteral("quorvantis")},
                         {QStringLiteral("code_challenge"), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM")},
                         {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                         {QStringLiteral("redirect_uri"), QStringLiteral("com.quorvantis.app:/oauth/callback")},
                         {QStringLiteral("resource"), apiBase},
                         {QStringLiteral("response_type"), QStringLiteral("code")},
                         {QStringLiteral("scope"), QStringLiteral("offline_access recordings/read recordings/write")},
                         {QStringLiteral("state"), QStringLiteral("the-state")}});
    HttpRequest request;
    // The authorization page lies beside the API, not below it, so the 8 characters of "/api/v1/"
    // are taken off the base first.
    request.url = QUrl(apiBase.chopped(int(QStringLiteral("/api/v1/").size())) + QStringLiteral("/authorize?")
                       + query.toString(QUrl::FullyEncoded));
    // The program signs with its own authority, not the one the other tests share, so the client
    // must be given the file it wrote.
    request.extraCertificateAuthorities = {QSslCertificate(authority.readAll())};
    FakeScheduler scheduler;
    HttpClient client(scheduler);
    SharedTask<HttpReply> task(client.send(std::move(request)));
    const Exchange page = Exchange::of(task, std::chrono::seconds(30));
    EXPECT_EQ(page.status(), 200);
    EXPECT_TRUE(page.header("Content-Type").startsWith("text/html"));
    const QByteArray html = page.reply().body;
    EXPECT_TRUE(html.contains(">Allow</a>") && html.contains(">Deny</a>")) << html.toStdString();
    EXPECT_TRUE(html.contains("com.quorvantis.app:/oauth/callback?code=")) << html.toStdString();
    EXPECT_TRUE(html.contains("com.quorvantis.app:/oauth/callback?error=access_denied")) << html.toStdString();
    // The log line comes through a pipe and may arrive after the reply, so it is waited for. The
    // check for the state value below relies on this, since it would pass trivially on output
    // without the request's line.
    EXPECT_TRUE(printedLine("GET /authorize 200")) << output.toStdString();
    EXPECT_FALSE(output.contains("the-state")) << "no query in the log";

    // A failed ASSERT returns before this point; the destructor of QProcess then kills the
    // program.
    program.kill();
    program.waitForFinished();
}

} // namespace
