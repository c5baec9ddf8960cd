// SPDX-License-Identifier: GPL-3.0-or-later
// One write of the hosted outbox at its largest: 1000 pending deletions and 2,000 queued paste
// receipts. It runs on the main thread at every Library change, so its p99 is the stall a user
// would notice. Measured in a folder on the build's disk (argument 0) and on /dev/shm (1).

#include <QuorvantisCloudIntegration/library/HostedOutboxDocument.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Builds one full outbox in memory, then times persistOutbox() on it repeatedly in a temporary
// folder whose place the benchmark argument picks. The outbox is made once, before the loop, so
// building it is not measured. Each write's time is kept and sorted afterwards, because the
// percentiles reported as counters cannot be had from the mean the benchmark library prints.
Outbox largestOutbox()
{
    Outbox outbox;
    for (int index = 0; index < Outbox::maximumDeletions; ++index)
        outbox.deletions.insert(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                DeletionIntent{.audioURL = QUrl::fromLocalFile(
                                                   QStringLiteral("/home/user/.local/share/quorvantis/audio/%1.wav").arg(index))});
    for (int index = 0; index < 2000; ++index) {
        PasteReceipt receipt;
        // The receipt carries its id in upper case, while its admission below is filed under the
        // lower-case form, so the two match only after toLower().
        receipt.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        receipt.recordingID = QUuid::createUuid().toString(QUuid::WithoutBraces);
        receipt.destination = QStringLiteral("Text Editor");
        receipt.bundleIdentifier = QStringLiteral("org.example.editor");
        // One letter repeated 600 times, changing from receipt to receipt: index 27 gives 27 % 26
        // = 1, a text of 'b'.
        receipt.text = QString(600, QChar(u'a' + index % 26));
        receipt.createdAt = {786'000'000.25 + index};
        receipt.originStation = QStringLiteral("Desk");
        receipt.originDeviceID = QUuid::createUuid();
        outbox.receipts.append(receipt);
        outbox.receiptAdmissions.insert(receipt.id.toLower(), ReceiptAdmission{.originStation = QStringLiteral("Desk"),
                                                                                .originDeviceId = receipt.originDeviceID,
                                                                                .bodySHA256 = QString(64, u'e')});
    }
    return outbox;
}

void BM_PersistLargestOutbox(benchmark::State &state)
{
    QTemporaryDir folder(state.range(0) == 0 ? QDir::currentPath() + QStringLiteral("/outbox-bench-XXXXXX")
                                             : QStringLiteral("/dev/shm/outbox-bench-XXXXXX"));
    const HostedOutboxDocument document(folder.path());
    const Outbox outbox = largestOutbox();
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        document.persistOutbox(outbox);
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // Picks by rank, rounding down: of 200 sorted times, 0.99 * 199 = 197.01 takes element 197,
    // which leaves two above it. It needs at least one time, since size() - 1 would wrap on an
    // empty vector.
    const auto at = [&](double fraction) { return milliseconds[std::size_t(fraction * double(milliseconds.size() - 1))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["file_MiB"] = double(QFileInfo(document.path()).size()) / (1024 * 1024);
}

}

// The fixed count gives both folders the same 200 samples, so their percentiles fall on the same
// ranks.
BENCHMARK(BM_PersistLargestOutbox)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);
