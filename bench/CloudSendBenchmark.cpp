// SPDX-License-Identifier: GPL-3.0-or-later
// The hosted layer's byte limit under an endless answer: a 100 MB chunked body from the loopback
// hosted double against a limit of 65,536 bytes. The time from the request to its failure, and
// how far the peak resident memory rose meanwhile. The double runs on a thread of its own, as a
// real service runs elsewhere: on the main thread its socket work would hold back the client's
// signals. It makes its body as it sends it, a piece at a time; its share is counted too.

#include "ResidentMemory.h"

#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TestCertificates.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

// The hosted double on its own thread, answering "/endless" with 100 MB made as they are sent.
class EndlessDouble {
public:
    EndlessDouble()
    {
        const QSslConfiguration tls = TestCertificates::shared().serverConfiguration;
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_context, [this, tls] {
            m_hosted = std::make_unique<HostedDouble>(tls, HostedDouble::Options{.plainHttp = true});
            HttpStandIn &server = *m_hosted->plainServer();
            server.answer("/endless", 200, {});
            server.fault("GET", "/endless", HttpFaults::chunkedBody(100'000'000), {.sticky = true});
            m_url = QUrl(server.url(QStringLiteral("/endless")));
        }, Qt::BlockingQueuedConnection);
    }

    ~EndlessDouble()
    {
        QMetaObject::invokeMethod(&m_context, [this] { m_hosted.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QUrl url() const { return m_url; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<HostedDouble> m_hosted;
    QUrl m_url;
};

void BM_SendEndlessBodyAgainstALimit(benchmark::State &state)
{
    const EndlessDouble hosted;
    SystemScheduler scheduler(QCoreApplication::instance());
    const std::unique_ptr<CloudHTTPSession> session = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
    HttpRequest request;
    request.url = hosted.url();

    qint64 peakRise = 0;
    for (auto _ : state) {
        resetPeakResidentSize();
        const qint64 before = statusKiB("VmHWM");
        QElapsedTimer clock;
        clock.start();
        const SharedTask<QByteArray> sent(CloudHTTP::send(request, *session, 65536));
        if (!runUntil([&] { return sent.isFinished(); }, std::chrono::seconds(30))) {
            state.SkipWithError("the request did not end");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        peakRise = std::max(peakRise, statusKiB("VmHWM") - before);
        try {
            waitFor(sent.future());
            state.SkipWithError("the endless body was accepted");
            break;
        } catch (const ProductError &) {
        }
    }
    state.counters["peak_rise_KiB"] = double(peakRise);
}

} // namespace

BENCHMARK(BM_SendEndlessBodyAgainstALimit)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
