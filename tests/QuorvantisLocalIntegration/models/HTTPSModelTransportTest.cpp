// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/models/ModelFixtures.h>

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLocalIntegration/models/HTTPSModelTransport.h>
#include <QuorvantisLocalIntegration/models/LocalModelInstaller.h>
#include <QuorvantisLocalIntegration/models/ModelInstallError.h>
#include <QuorvantisPlatform/network/HttpTransferError.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Downloads a model over real TLS sockets on loopback and checks when it is installed, refused,
// cancelled or given up. Tests script raw HTTP answers, start an install and let the event loop
// run until the work settles, then compare the final state, the files in the model folder and the
// requests the servers saw. Network traffic is real, but the idle limit runs on a fake scheduler
// and moves only when a test advances it. The fixture records the state changes of its own
// installer, so progress can be checked afterwards.
const QString invalidResponse = QStringLiteral("The model download was unavailable. Try again when connected.");
const QString tooLarge = QStringLiteral("The downloaded model did not match its expected size. It was not installed.");

// Builds the answer by hand so that the announced length can differ from the body or be left out.
// Extra headers must end with their own line break, as they are joined on unchanged. Without a
// length, the closing connection marks the end of the body.
QByteArray response(int status, const QByteArray &body, const QByteArray &headers = {}, std::optional<qint64> length = {})
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nConnection: close\r\n" + headers;
    if (length)
        text += "Content-Length: " + QByteArray::number(*length) + "\r\n";
    return text + "\r\n" + body;
}

// Installs through the real transport from loopback TLS servers whose certificate a throw-away
// authority signed; "localhost" is the download host.
class HTTPSModelTransportTest : public ::testing::Test {
protected:
    // All members exist before this body runs, including the list declared after the installer, so
    // the first state change already has a place to go.
    HTTPSModelTransportTest() { QObject::connect(&installer, &LocalModelInstaller::stateChanged, [this] { states.append(installer.state()); }); }

    // The throw-away authority is added because no system store knows it; without it the TLS
    // handshake with the loopback servers would fail. The limit counts in the fake scheduler's
    // time.
    static HTTPSModelTransport::Options options(std::chrono::milliseconds idleLimit = std::chrono::seconds(10))
    {
        HTTPSModelTransport::Options options{.policy = ModelDownloadPolicy(QStringLiteral("localhost"), {QStringLiteral(".cdn.test")}),
                                             .extraCertificateAuthorities = {TestCertificates::shared().authority}};
        options.idleLimit = idleLimit;
        return options;
    }

    // Installs the model served at `path` of the first server; the state it ends in.
    ModelInstallState install(const QByteArray &path) { return install(path, installer); }
    // Blocks until the installer has settled, so a test that needs to act during the transfer must
    // call the installer directly. A timeout throws, because ASSERT cannot be used in a function
    // that returns a value.
    ModelInstallState install(const QByteArray &path, LocalModelInstaller &through)
    {
        // The URL must name "localhost", the host which the policy above accepts. The port is the
        // one the server got for this test.
        model.source = QUrl(server.url(QString::fromLatin1(path), QStringLiteral("localhost")));
        through.install(model, [](const QString &) { return true; }, {});
        if (!runUntil([&through] { return through.isWorkSettled(); }, std::chrono::seconds(20)))
            throw std::runtime_error("the install did not end");
        return through.state();
    }

    QStringList leftovers() const
    {
        // Hidden and system entries are included, so a partial file with a leading dot is found as
        // well. Finished models do not match either ending.
        return QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QRegularExpression(QStringLiteral("\\.(part|download)$")));
    }

    TemporaryHome home;
    QString directory = home.filePath(QStringLiteral("Models"));
    // Four mebibytes, 4194304 bytes, are large enough to arrive in several pieces, which the
    // progress test relies on.
    QByteArray bytes = modelBytes(4 * 1024 * 1024);
    LocalModelDownload model = modelFor(bytes);
    HttpStandIn server{&TestCertificates::shared().serverConfiguration};
    HttpStandIn second{&TestCertificates::shared().serverConfiguration};
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    // Built from the directory, the scheduler and the options, so it has to be declared after the
    // first two.
    LocalModelInstaller installer{directory, std::make_shared<HTTPSModelTransport>(scheduler, options())};
    QList<ModelInstallState> states;
};

TEST_F(HTTPSModelTransportTest, StreamsTheModelWithProgressAndInstallsIt)
{
    server.answerRaw("/m.bin", response(200, bytes, {}, bytes.size()));
    EXPECT_EQ(install("/m.bin"), ModelInstallState::installed(model.id, directory + QLatin1Char('/') + model.installedName()));
    EXPECT_EQ(readFile(directory + QLatin1Char('/') + model.installedName()), bytes);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    // The size and digest are those of the plain file, so the server must not be invited to send a
    // compressed form.
    EXPECT_EQ(server.requests()[0].headers.value("accept-encoding"), "identity");

    // Starts below zero so that a first report of 0 bytes passes. From then on the count may stay
    // level but must not fall.
    qint64 received = -1;
    int downloading = 0;
    for (; downloading < states.size() && states[downloading].stateCase() == ModelInstallState::Case::downloading; ++downloading) {
        EXPECT_GE(states[downloading].received(), received);
        received = states[downloading].received();
    }
    EXPECT_GT(downloading, 2);
    EXPECT_EQ(received, model.byteCount);
    // After the progress states come exactly two more, verifying and the installed state returned
    // above. A further state, or a return to downloading, would change the count.
    ASSERT_EQ(states.size(), downloading + 2);
    EXPECT_EQ(states[downloading], ModelInstallState::verifying(model.id));
    EXPECT_TRUE(leftovers().isEmpty());
}

// Even a 206 that carries the complete file is refused, so the status is judged apart from the
// body. A wrong status gives one message and a wrong size the other.
TEST_F(HTTPSModelTransportTest, RefusesEveryAnswerButTheExactFile)
{
    const struct {
        const char *name;
        QByteArray response;
        QString message;
    } cases[] = {
        {"partial content", response(206, bytes, {}, bytes.size()), invalidResponse},
        {"not modified", response(304, {}), invalidResponse},
        {"not found", response(404, "missing", {}, 7), invalidResponse},
        {"announced one byte more", response(200, bytes + "x", {}, bytes.size() + 1), tooLarge},
        {"no length, one byte more", response(200, bytes + "x"), tooLarge},
    };
    // The same path gets a new answer in each round. Since the previous round installed nothing
    // and left no partial file, every round starts from an empty place.
    for (const auto &entry : cases) {
        server.answerRaw("/m.bin", entry.response);
        EXPECT_EQ(install("/m.bin"), ModelInstallState::failed(entry.message)) << entry.name;
        EXPECT_FALSE(QFile::exists(directory + QLatin1Char('/') + model.installedName())) << entry.name;
        EXPECT_TRUE(leftovers().isEmpty()) << entry.name;
    }

    // Counterpart to the unannounced extra byte: a missing length is accepted as long as the bytes
    // that arrive add up to the expected size.
    server.answerRaw("/m.bin", response(200, bytes));
    EXPECT_EQ(install("/m.bin").stateCase(), ModelInstallState::Case::installed) << "no length, exact size";
}

TEST_F(HTTPSModelTransportTest, FollowsOnlyRedirectsThePolicyAllowsWithoutCookies)
{
    second.answerRaw("/m.bin", response(200, bytes, {}, bytes.size()));
    // Both servers share the host name and differ in port. Cookies are not bound to a port, so a
    // client with a cookie store would send this one on to the second server.
    server.answerRaw("/other-port", response(302, {}, "Set-Cookie: session=secret; Path=/\r\nLocation: "
                                                        + second.url(QStringLiteral("/m.bin"), QStringLiteral("localhost")).toLatin1() + "\r\n", 0));
    EXPECT_EQ(install("/other-port").stateCase(), ModelInstallState::Case::installed);
    ASSERT_EQ(second.requests().size(), 1);
    EXPECT_FALSE(second.requests()[0].headers.contains("cookie"));

    // Removes the model the first half installed, so the next install has to go to the network.
    QFile::remove(directory + QLatin1Char('/') + model.installedName());
    // Without the host argument the URL does not name "localhost", and the policy refuses the
    // target although the same server stands behind it.
    server.answerRaw("/other-host", response(302, {}, "Location: " + second.url(QStringLiteral("/m.bin")).toLatin1() + "\r\n", 0));
    EXPECT_EQ(install("/other-host"), ModelInstallState::failed(invalidResponse));
    // Still the single request from before: the refusal comes before the second server is asked
    // for the file.
    EXPECT_EQ(second.requests().size(), 1);
}

TEST_F(HTTPSModelTransportTest, IgnoresTheProxyEnvironment)
{
    // Both spellings are set because programs differ in which one they read. A transfer that
    // obeyed either would go to the proxy and not reach the server directly.
    qputenv("https_proxy", "http://127.0.0.1:9");
    qputenv("HTTPS_PROXY", "http://127.0.0.1:9");
    server.answerRaw("/m.bin", response(200, bytes, {}, bytes.size()));
    const ModelInstallState state = install("/m.bin");
    // The variables belong to the whole process, so they are cleared before the result is checked
    // and do not reach later tests.
    qunsetenv("https_proxy");
    qunsetenv("HTTPS_PROXY");
    EXPECT_EQ(state.stateCase(), ModelInstallState::Case::installed);
}

TEST_F(HTTPSModelTransportTest, ACancelledTransferMakesNoConnection)
{
    HTTPSModelTransport transport(scheduler, options());
    CancellationSource cancellation;
    // Cancelled before the download is even requested, so there is no race with the network and
    // the connection count must be exactly zero.
    cancellation.cancel();
    model.source = QUrl(server.url(QStringLiteral("/m.bin"), QStringLiteral("localhost")));
    SharedTask<void> downloaded(transport.download(model, home.filePath(QStringLiteral("m.bin")), [](qint64) {}, cancellation.token()));
    ASSERT_TRUE(runUntil([&] { return downloaded.isFinished(); }));
    EXPECT_THROW(waitFor(downloaded.future()), CancellationError);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(HTTPSModelTransportTest, AStalledTransferFailsWithTheGeneralSentence)
{
    // Has its own transport with a 300 ms limit but shares the fixture's scheduler, which the test
    // moves by hand. The fixture's recorded states do not cover this installer.
    LocalModelInstaller impatient(directory, std::make_shared<HTTPSModelTransport>(scheduler, options(std::chrono::milliseconds(300))));
    // Announces 4194304 bytes and supplies 1000, so the client keeps waiting for the rest.
    server.answerRaw("/m.bin", response(200, bytes.left(1000), {}, bytes.size()), true);
    model.source = QUrl(server.url(QStringLiteral("/m.bin"), QStringLiteral("localhost")));
    impatient.install(model, [](const QString &) { return true; }, {});
    // The idle limit runs on the scheduler, from the last piece that arrived.
    ASSERT_TRUE(runUntil([&] { return impatient.state().received() > 0; }));
    // One millisecond short of the limit. Events are processed before the check so that a failure
    // raised too early would already show.
    scheduler->advance(std::chrono::milliseconds(299));
    QCoreApplication::processEvents();
    EXPECT_FALSE(impatient.isWorkSettled());
    // Completes the 300 ms, and the transfer must now end by itself and clear its partial file.
    scheduler->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(runUntil([&] { return impatient.isWorkSettled(); }));
    EXPECT_EQ(impatient.state(), ModelInstallState::failed(ModelInstallError::generalFailureSentence()));
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
