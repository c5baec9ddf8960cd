// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/models/FakeModelTransport.h>
#include <tests/support/models/ModelFixtures.h>

#include <QuorvantisLocalIntegration/models/HTTPSModelTransport.h>
#include <QuorvantisLocalIntegration/models/LocalModelInstaller.h>
#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/doubles/http-stand-in/HttpStandIn.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/FakeSessionDriver.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestCertificates.h>

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
using InstallCase = ModelInstallState::Case;

// A session whose speech-model installer is the real one, over the given transport, with a
// preferences file in a temporary state folder.
struct SessionInstall {
    // The initializers depend on the order the members are declared in: home, directory, store,
    // scheduler and driver come before installer, and installer before session. Declaring the
    // session earlier would hand it members that are not constructed yet.
    explicit SessionInstall(std::shared_ptr<ModelDownloadTransport> transport)
        : installer(std::make_shared<LocalModelInstaller>(directory, std::move(transport)))
        , session(ProductSession::Configuration {
              .driver = driver,
              .store = store,
              .isPreview = true,
              .scheduler = &scheduler,
              .modelInstaller = installer,
          })
    {
        // Collects each set of preferences the session reports, so a test can count the changes as
        // well as read the last one.
        session.onPreferencesChanged = [this](const ProductPreferences &preferences) { applied.append(preferences); };
        // The views follow the installer the session was given.
        LocalModelInstaller *observed = dynamic_cast<LocalModelInstaller *>(session.modelInstaller().get());
        QObject::connect(observed, &LocalModelInstaller::stateChanged, [this, observed] { states.append(observed->state()); });
    }

    // Puts the session into a recording that uses the given model. The preference is changed and
    // awaited first, so the path is already in effect when the driver reports the recording; the
    // other order would start a recording with the former model.
    void record(const QString &modelInUse)
    {
        session.updatePreferences([&modelInUse](ProductPreferences &preferences) { preferences.localModelPath = modelInUse; });
        // Published once saved, off the main thread.
        EXPECT_TRUE(runUntil([this, &modelInUse] { return session.preferences().localModelPath == modelInUse; }));
        // Only the phase differs from a default snapshot.
        SessionSnapshot recording;
        recording.phase = RecordingPhase::recording;
        driver->sendEvent(DriverEvent::snapshot(recording));
    }

    bool settle() { return runUntil([this] { return installer->isWorkSettled(); }, std::chrono::seconds(20)); }

    TemporaryHome home;
    QString directory = home.filePath(u"Models"_s);
    std::shared_ptr<PreferencesStore> store = std::make_shared<PreferencesStore>(home.path());
    FakeScheduler scheduler;
    std::shared_ptr<FakeSessionDriver> driver = std::make_shared<FakeSessionDriver>();
    std::shared_ptr<LocalModelInstaller> installer;
    ProductSession session;
    QList<ModelInstallState> states;
    QList<ProductPreferences> applied;
};

QByteArray okResponse(const QByteArray &body)
{
    // Content-Length is taken from the body, so the response is complete by its own account: a
    // body of 2 MiB is announced as 2097152. The blank line after it separates the headers from
    // the body.
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
}

TEST(SessionModelInstall, AModelDownloadedFromTheModelHostBecomesTheSelectedModel)
{
    // A local server with a TLS configuration, so this test runs the real transport and not the
    // fake one.
    HttpStandIn host {&TestCertificates::shared().serverConfiguration};
    const auto clock = std::make_shared<FakeScheduler>();
    // Two things let the transport reach this server: the policy names localhost, and the test
    // authority is added to the accepted ones because it signs the server's certificate.
    HTTPSModelTransport::Options options {.policy = ModelDownloadPolicy(u"localhost"_s, {}),
                                          .extraCertificateAuthorities = {TestCertificates::shared().authority}};
    SessionInstall install(std::make_shared<HTTPSModelTransport>(clock, options));
    const QByteArray bytes = modelBytes(2 * 1024 * 1024);
    LocalModelDownload model = modelFor(bytes);
    // modelFor describes the bytes; the source has to be pointed at the local server, under the
    // same host name the policy is given.
    model.source = QUrl(host.url(u"/m.bin"_s, u"localhost"_s));
    host.answerRaw("/m.bin", okResponse(bytes));

    // Goes through the session and not the installer, since it is the session that selects the
    // model afterwards.
    install.session.installLocalModel(model);
    ASSERT_TRUE(install.settle());

    const QString installed = install.directory + u'/' + model.installedName();
    // A settled installer does not yet mean a selected model: the preference is published after it
    // has been saved, so it needs a wait of its own.
    ASSERT_TRUE(runUntil([&] { return install.session.preferences().localModelPath == installed; }));
    ASSERT_FALSE(install.states.isEmpty());
    EXPECT_EQ(install.states.first().stateCase(), InstallCase::downloading);
    EXPECT_EQ(install.states.last(), ModelInstallState::installed(model.id, installed));
    EXPECT_EQ(install.session.preferences().localModelPath, installed);
    // Loads from the store again, which shows that the selection was saved and is not just held by
    // the session.
    EXPECT_EQ(install.store->load().localModelPath, installed);
    // One change for the whole install; a second entry would mean that the preferences were
    // applied twice.
    ASSERT_EQ(install.applied.size(), 1);
    EXPECT_EQ(install.applied.last().localModelPath, installed);
}

TEST(SessionModelInstall, WhileRecordingOnlyAnotherModelThanTheOneInUseIsRepaired)
{
    const QByteArray bytes = modelBytes(256 * 1024);
    const LocalModelDownload model = modelFor(bytes);
    // Both passes run the same install and differ only in the path selected during the recording.
    // Transport and session are built anew each time, so no state, call count or notice carries
    // over.
    for (const bool inUse : {true, false}) {
        SCOPED_TRACE(inUse ? "the model in use" : "another model");
        const auto transport = std::make_shared<FakeModelTransport>();
        transport->bytes = bytes;
        transport->held = true;
        SessionInstall install(transport);
        // A damaged copy in place: the install downloads it again.
        ASSERT_TRUE(QDir().mkpath(install.directory));
        const QString installed = install.directory + u'/' + model.installedName();
        writeFile(installed, "damaged");
        // With inUse the selected path is the very file the install wants to replace; otherwise it
        // is a different name in the same folder.
        const QString selected = inUse ? installed : install.directory + u"/other.bin"_s;

        // Begun while idle; the recording starts while the model downloads.
        install.session.installLocalModel(model);
        // The held transport keeps the download open, so the recording surely starts before the
        // installer can get to replacing the file.
        ASSERT_TRUE(runUntil([&] { return transport->calls == 1; }));
        install.record(selected);
        transport->release();
        ASSERT_TRUE(install.settle());

        // Holds for both passes: a model that finishes during a recording does not change the
        // selection.
        EXPECT_EQ(install.session.preferences().localModelPath, selected);
        // For the model in use the refusal is found in the installer's state, the seven damaged
        // bytes stay, and the session adds no notice of its own. For the other model the file is
        // installed, and the notice tells the user to select it later.
        if (inUse) {
            EXPECT_EQ(install.installer->state(),
                ModelInstallState::failed(u"Finish recording before repairing this model, then try again."_s));
            EXPECT_EQ(readFile(installed), "damaged");
            EXPECT_EQ(install.session.notice(), std::nullopt);
        } else {
            EXPECT_EQ(install.installer->state(), ModelInstallState::installed(model.id, installed));
            EXPECT_EQ(install.session.notice(), u"Model downloaded. Select it after recording finishes."_s);
        }
    }
}
