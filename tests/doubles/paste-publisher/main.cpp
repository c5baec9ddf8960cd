// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the hosted driver of the Library folder FOLDER for the API at API_BASE, trusting the
// certificate authority in the PEM file CA for it, with the bearer token TOKEN, and has its engine
// make one paste of TEXT. HOLD says where it then waits without end, once it has written "held":
// "outbox" once the outbox that queues the paste is in place, "history" once library.json holds
// the paste and before the hosted driver hears of it. The paste history's crash test kills it
// there with SIGKILL and has a fresh driver send what it left.
#include <tests/QuorvantisProduct/FakeRecordingEngine.h>
#include <tests/doubles/HostedDriverOfFolder.h>

#include <QuorvantisFoundation/BackgroundWrites.h>

#include <QCoreApplication>
#include <QUuid>

using hostedDriverOfFolder::holdForever;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 7) {
        std::fputs("usage: quorvantis-paste-publisher FOLDER API_BASE CA TOKEN TEXT outbox|history\n", stderr);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString text = QString::fromLocal8Bit(argv[5]);
    const bool holdAtHistory = QByteArray(argv[6]) == "history";

    SystemScheduler scheduler(&application);
    const std::optional<hostedDriverOfFolder::Drivers> drivers = hostedDriverOfFolder::open(argv, scheduler);
    if (!drivers)
        return 2;
    const std::shared_ptr<PublicEngineDriver> &core = drivers->core;
    const std::shared_ptr<HostedRecordingDriver> &driver = drivers->hosted;
    FakeRecordingEngine *engine = nullptr;
    core->setEngineFactory([&engine](const RecordingEngineHome &, std::shared_ptr<RecordingTranscriptionProvider>) {
        auto made = std::make_unique<FakeRecordingEngine>();
        engine = made.get();
        return made;
    });

    if (holdAtHistory) {
        // Ahead of the hosted driver: the history is written, and nobody has heard of it yet.
        core->setOnEvent([hosted = core->onEvent()](const DriverEvent &event) {
            // The outbox's write, handed over before the history is sent, lands first.
            if (std::holds_alternative<DriverEvent::PasteHistory>(event.payload)) {
                waitForBackgroundWrites();
                holdForever();
            }
            hosted(event);
        });
    } else {
        driver->outboxDocument().beforeOutboxDirectorySync = [] { holdForever(); };
    }

    core->installEngine(RecordingEngineHome::open(folder + QStringLiteral("/core-home"),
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
