// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the hosted driver of the Library folder FOLDER for the API at API_BASE, trusting the
// certificate authority in the PEM file CA for it, with the bearer token TOKEN, and has it save
// and sync its outbox as after a saved recording, or, given a recording ID, delete that recording.
// Writes "write N" to standard output as the Nth write of the outbox begins; at write HOLD (0:
// none) it writes "held" once that write is in place ("after") or before it begins ("before") and
// waits without end. Ends with "drained" once the outbox is empty, or "deleted" (or "failed" and
// the error's sentence) once the deletion has ended. The outbox's crash tests kill it with SIGKILL
// and finish with a fresh driver what it left.
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <tests/doubles/HostedDriverOfFolder.h>

#include <QCoreApplication>
#include <QTimer>
#include <QUuid>

using hostedDriverOfFolder::holdForever;
using hostedDriverOfFolder::say;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 7 && argc != 8) {
        std::fputs("usage: quorvantis-outbox-drainer FOLDER API_BASE CA TOKEN HOLD before|after [ID]\n", stderr);
        return 2;
    }
    const int hold = QByteArray(argv[5]).toInt();
    const bool holdAfter = QByteArray(argv[6]) == "after";

    SystemScheduler scheduler(&application);
    const std::optional<hostedDriverOfFolder::Drivers> drivers = hostedDriverOfFolder::open(argv, scheduler);
    if (!drivers)
        return 2;
    const std::shared_ptr<PublicEngineDriver> &core = drivers->core;
    const std::shared_ptr<HostedRecordingDriver> &driver = drivers->hosted;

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
