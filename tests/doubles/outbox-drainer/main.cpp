// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the hosted driver of the Library folder FOLDER for the API at API_BASE, trusting the
// certificate authority in the PEM file CA for it, with the bearer token TOKEN, and has it save
// and sync its outbox as after a saved recording, or, given a recording ID, delete that recording.
// Writes "write N" to standard output as the Nth write of the outbox begins; at write HOLD (0:
// none) it writes "held" once that write is in place ("after") or before it begins ("before") and
// waits without end. Ends with "drained" once the outbox is empty, or "deleted" (or "failed" and
// the error's sentence) once the deletion has ended. The outbox's crash tests kill it with SIGKILL
// and finish with a fresh driver what it left.
#include <QuorvantisCloudIntegration/library/HostedRecordingDriver.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    std::puts(line.constData());
    std::fflush(stdout);
}

[[noreturn]] void holdForever()
{
    say("held");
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
    if (argc != 7 && argc != 8) {
        std::fputs("usage: quorvantis-outbox-drainer FOLDER API_BASE CA TOKEN HOLD before|after [ID]\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QFile authorityFile(QString::fromLocal8Bit(argv[3]));
    if (!authorityFile.open(QIODevice::ReadOnly))
        return 2;
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(authorityFile.readAll());
    const QString token = QString::fromLocal8Bit(argv[4]);
    const int hold = QByteArray(argv[5]).toInt();
    const bool holdAfter = QByteArray(argv[6]) == "after";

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
    auto driver = std::make_shared<HostedRecordingDriver>(HostedRecordingDriver::Configuration{
        .core = core,
        .apiBase = QString::fromLocal8Bit(argv[2]),
        .stateDirectory = folder,
        .tokenProvider = [token] { return credential(token); },
        .transport = {&scheduler, authorities},
        .renewalTokenProvider = {},
    });

    int writes = 0;
    StepwiseAtomicWriter &writer = driver->outboxDocument().writer();
    writer.uniqueSuffix = [&writes, hold, holdAfter] {
        say("write " + QByteArray::number(++writes));
        if (writes == hold && !holdAfter)
            holdForever();
        return QUuid::createUuid().toString(QUuid::WithoutBraces);
    };
    driver->outboxDocument().beforeOutboxDirectorySync = [&writes, hold, holdAfter] {
        if (writes == hold && holdAfter)
            holdForever();
    };

    if (argc == 8) {
        launch(&application, [driver, id = QString::fromLocal8Bit(argv[7]), &application]() -> QCoro::Task<void> {
            try {
                QCoro::Task<void> deleting = driver->deleteRecording(id);
                co_await std::move(deleting);
                say("deleted");
            } catch (const std::exception &failure) {
                say(QByteArray("failed ") + failure.what());
            }
            application.quit();
        });
        return application.exec();
    }

    RecordingItem saved;
    saved.id = QStringLiteral("saved-here");
    saved.title = QStringLiteral("A recording");
    core->onEvent()(DriverEvent::saved(saved));

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &application, [&] {
        if (driver->outbox().receipts.isEmpty() && driver->terminationWork()->isIdle()) {
            say("drained");
            application.quit();
        }
    });
    watch.start(10);
    return application.exec();
}
