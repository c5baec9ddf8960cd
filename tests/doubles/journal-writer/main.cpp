// SPDX-License-Identifier: GPL-3.0-or-later
// Journals a capture in another process until it is killed, or reads the origin device id, so
// that tests can check what survives a SIGKILL and what two processes agree on.
//
//   quorvantis-journal-writer record <library folder> <capture id>
//       prepares and binds a journal, then appends the pattern of JournalPattern.h at the
//       engine's pace; prints "appended <total bytes>" after each chunk.
//   quorvantis-journal-writer device-id <folder>
//       prints the origin device id kept in <folder>.

#include "JournalPattern.h"

#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/ReferenceDate.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisProduct/journal/CaptureJournal.h>
#include <QuorvantisProduct/model/OriginStation.h>

#include <QCoreApplication>

#include <cstdio>

namespace {

QCoro::Task<void> record(SystemScheduler &scheduler, QString library, QString captureID)
{
    try {
        const QCoro::Task<std::shared_ptr<CaptureJournal>> preparing =
            CaptureJournal::prepare({
                .libraryFolder = library,
                .originStation = OriginStation::current(),
                .originDeviceID = std::nullopt,
                .limits = {},
                .hooks = {},
                .onInterruptionSettled = {},
                .onFailure = {},
                .scheduler = &scheduler,
            });
        const std::shared_ptr<CaptureJournal> journal = co_await std::move(preparing);
        journal->bind({.captureID = captureID, .language = QStringLiteral("en")}, ReferenceDate::now());
        qint64 sent = 0;
        for (;;) {
            journal->append(journalPattern(sent, kJournalWriterChunkBytes));
            sent += kJournalWriterChunkBytes;
            std::printf("appended %lld\n", static_cast<long long>(sent));
            std::fflush(stdout);
            const QCoro::Task<void> pause =
                scheduler.sleep(std::chrono::milliseconds(kJournalWriterChunkMilliseconds));
            co_await std::move(pause);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        QCoreApplication::exit(1);
    }
}

}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 3 && arguments[1] == u"device-id") {
        try {
            std::printf("%s\n", qPrintable(uuidText(OriginStation::deviceID(arguments[2]))));
            return 0;
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    if (arguments.size() != 4 || arguments[1] != u"record") {
        std::fprintf(stderr, "usage: quorvantis-journal-writer record <library> <capture id> | device-id <folder>\n");
        return 2;
    }
    SystemScheduler scheduler(&application);
    launch(&application, [&] { return record(scheduler, arguments[2], arguments[3]); });
    return application.exec();
}
