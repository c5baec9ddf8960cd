// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the hosted driver of the Library folder FOLDER for the API at API_BASE, trusting the
// certificate authority in the PEM file CA for it, with the bearer token TOKEN, and has its engine
// make one paste of TEXT. HOLD says where it then waits without end, once it has written "held":
// "outbox" once the outbox that queues the paste is in place, "history" once library.json holds
// the paste and before the hosted driver hears of it. The paste history's crash test kills it
// there with SIGKILL and has a fresh driver send what it left.
#include <QuorvantisCloudIntegration/library/HostedRecordingDriver.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <tests/QuorvantisProduct/FakeRecordingEngine.h>

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>

#include <cstdio>
#include <unistd.h>

namespace {

[[noreturn]] void holdForever()
{
    std::puts("held");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

QCoro::Task<HostedAccessCredential> credential(QString token)
{
    co_return HostedAccessCredential{.token = std::move(token), .expiresAt = {}, .wireProtocol = std::nullopt};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 7) {
        std::fputs("usage: quorvantis-paste-publisher FOLDER API_BASE CA TOKEN TEXT outbox|history\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QFile authorityFile(QString::fromLocal8Bit(argv[3]));
    if (!authorityFile.open(QIODevice::ReadOnly))
        return 2;
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(authorityFile.readAll());
    const QString token = QString::fromLocal8Bit(argv[4]);
    const QString text = QString::fromLocal8Bit(argv[5]);
    const bool holdAtHistory = QByteArray(argv[6]) == "history";

    SystemScheduler scheduler(&application);
    auto core = std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration{
        .stateDirectory = folder,
        .originDirectory = std::nullopt,
        .pasteTargetSnapshot = [] { return std::optional<RecordingPasteTarget>(); },
        .stationSnapshot = [] { return QStringLiteral("studio"); },
        .providerFactory = [](const ProductPreferences &) { return std::shared_ptr<RecordingTranscriptionProvider>(); },
        .engineOperations = {},
        .scheduler = &scheduler,
    });
    FakeRecordingEngine *engine = nullptr;
    core->setEngineFactory([&engine](const RecordingEngineConfiguration &, std::shared_ptr<RecordingTranscriptionProvider>) {
        auto made = std::make_unique<FakeRecordingEngine>();
        engine = made.get();
        return made;
    });
    auto driver = std::make_shared<HostedRecordingDriver>(HostedRecordingDriver::Configuration{
        .core = core,
        .apiBase = QString::fromLocal8Bit(argv[2]),
        .stateDirectory = folder,
        .tokenProvider = [token] { return credential(token); },
        .transport = {&scheduler, authorities},
        .renewalTokenProvider = {},
    });

    if (holdAtHistory) {
        // Ahead of the hosted driver: the history is written, and nobody has heard of it yet.
        core->setOnEvent([hosted = core->onEvent()](const DriverEvent &event) {
            if (std::holds_alternative<DriverEvent::PasteHistory>(event.payload))
                holdForever();
            hosted(event);
        });
    } else {
        driver->outboxDocument().beforeOutboxDirectorySync = [] { holdForever(); };
    }

    core->installEngine(RecordingEngineConfiguration(folder + QStringLiteral("/core-home"),
                                                     QStringLiteral("org.example.quorvantis.engine")),
                        nullptr, ProductPreferences());
    RecentPaste paste;
    paste.id = QUuid::createUuid();
    paste.text = text;
    paste.appName = QStringLiteral("Editor");
    paste.verified = true;
    paste.timestamp = scheduler.clock().currentDateTime();
    engine->pastes = {paste};
    engine->announceChange();
    return application.exec();
}
