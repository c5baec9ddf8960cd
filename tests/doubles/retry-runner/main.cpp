// SPDX-License-Identifier: GPL-3.0-or-later
// Retries the transcription of the saved recording RECORDING_ID (its audio at WAV) on the hosted
// API at API_BASE (trusting the authority in the PEM file AUTHORITY for 127.0.0.1, with the access
// token TOKEN), its retry journal in FOLDER. Writes "recognized" and the text on one line, then
// waits for a line on standard input before it records the result as applied and writes
// "applied". A failure is written to standard error and ends it with status 1. The crash tests
// kill it at each step and run it again.
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/retry/HostedTranscriptionRetrier.h>
#include <QuorvantisFoundation/DeferredLauncher.h>
#include <QuorvantisFoundation/SystemScheduler.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

namespace {

QCoro::Task<HostedAccessCredential> credentialOf(QString token)
{
    HostedAccessCredential credential;
    credential.token = std::move(token);
    // Far ahead: the stream never renews it.
    credential.expiresAt = ReferenceDate{1e9};
    co_return credential;
}

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 7) {
        std::fputs("usage: quorvantis-retry-runner FOLDER API_BASE AUTHORITY TOKEN WAV RECORDING_ID\n", stderr);
        return 2;
    }
    QFile pem(arguments[3]);
    if (!pem.open(QIODevice::ReadOnly)) {
        std::fputs("cannot read the authority\n", stderr);
        return 2;
    }
    const QList<QSslCertificate> authorities{QSslCertificate(pem.readAll())};
    SystemScheduler scheduler(&application);
    const std::unique_ptr<CloudHTTPSession> transport = CloudHTTP::session(scheduler, authorities);
    HostedTranscriptionRetrier retrier(
        APIBase(arguments[2]), arguments[1], TranscriptionRetryJournal(arguments[1]).load(), [token = arguments[4]] { return credentialOf(token); },
        HostedTranscriptionRetrier::RenewalSource(), *transport, scheduler);

    RecordingItem item;
    item.id = arguments[6];
    item.title = QStringLiteral("Saved recording");
    item.createdAt = ReferenceDate{800'000'000};
    item.audioURL = QUrl::fromLocalFile(arguments[5]);
    item.isSaved = true;
    item.transcriptionState = RecordingTranscriptionState::failed;
    ProductPreferences preferences;
    preferences.mode = TranscriptionMode::hosted;

    // Standard input: the go-ahead to record the result as applied.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(false);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        input.setEnabled(false);
        launch(&application, [&]() -> QCoro::Task<void> {
            try {
                QCoro::Task<void> marking = retrier.markApplied(item.id);
                co_await std::move(marking);
                say("applied");
                application.exit(0);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "failed: %s\n", error.what());
                application.exit(1);
            }
        });
    });

    launch(&application, [&]() -> QCoro::Task<void> {
        try {
            QCoro::Task<QString> recognizing = retrier.recognize(item, preferences, TranscriptionRetryIntent::recover);
            const QString text = co_await std::move(recognizing);
            say("recognized " + text.toUtf8());
            input.setEnabled(true);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
            application.exit(1);
        }
    });
    return application.exec();
}
