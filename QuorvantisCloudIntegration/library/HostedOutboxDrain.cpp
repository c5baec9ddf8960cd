// SPDX-License-Identifier: GPL-3.0-or-later
// The drain of the hosted outbox: queued titles, then queued paste receipts, each removed once the
// service has accepted it, or refused it for good, which is told to the user and ends nothing: a
// change the service will never take must not hold back the ones behind it. Everything is taken
// from copies made when a phase starts, since the outbox may change at every suspension.
#include "HostedRecordingDriver.h"

#include "HostedIdentifier.h"
#include "HostedReceiptBody.h"
#include "LocalOnlyRecording.h"

#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QLocale>

#include <algorithm>

namespace {

const QString kStationCapability = QStringLiteral("origin-station");
const QString kDeviceCapability = QStringLiteral("origin-device-id");

bool grants(const HostedAccessCredential &credential, const QString &capability)
{
    return credential.wireProtocol && credential.wireProtocol->capabilities.contains(capability);
}

// Awaits `sending`: the sentence of the service's refusal for good, none once it was accepted.
// Any other failure is thrown: the item stays queued for a later drain.
QCoro::Task<std::optional<QString>> refusalOf(QCoro::Task<QByteArray> sending)
{
    try {
        co_await std::move(sending);
    } catch (const CloudHTTPFailure &failure) {
        if (!failure.refusedForGood())
            throw;
        co_return failure.description();
    }
    co_return std::nullopt;
}

QString receiptName(const PasteReceipt &receipt)
{
    return QStringLiteral("The paste into %1 of %2")
        .arg(receipt.destination, QLocale().toString(receipt.createdAt.toDateTime().toLocalTime(), QLocale::ShortFormat));
}

} // namespace

QCoro::Task<void> HostedRecordingDriver::drainOutbox(CancellationToken cancellation)
{
    QCoro::Task<void> titles = drainTitles(cancellation);
    co_await std::move(titles);
    QCoro::Task<void> receipts = drainReceipts(std::move(cancellation));
    co_await std::move(receipts);
}

QCoro::Task<void> HostedRecordingDriver::drainTitles(CancellationToken cancellation)
{
    const QMap<QString, QString> titles = m_outbox.titles;
    for (auto entry = titles.cbegin(); entry != titles.cend(); ++entry) {
        const QString &key = entry.key();
        const QString &title = entry.value();
        const auto dropTitle = [this, key] { return m_outboxWrites.commit([key](Outbox &outbox) { outbox.titles.remove(key); }); };
        if (!m_core->existingHostedRecordingID(key)) {
            QCoro::Task<void> dropped = dropTitle();
            co_await std::move(dropped);
            continue;
        }
        // The service cannot have the recording yet: the title waits for it.
        if (holdsLocalOnlyRecording(m_recordings, key))
            continue;
        if (m_outbox.deletions.contains(key)) {
            QCoro::Task<void> dropped = dropTitle();
            co_await std::move(dropped);
            continue;
        }
        QCoro::Task<std::optional<QString>> patching =
            refusalOf(request({QStringLiteral("recordings"), key}, "PATCH", QJsonObject{{QStringLiteral("title"), title}},
                              {}, std::nullopt, cancellation));
        const std::optional<QString> refusal = co_await std::move(patching);
        // A title chosen meanwhile stays for the next drain.
        QCoro::Task<void> sent = m_outboxWrites.commit([key, title](Outbox &outbox) {
            const auto queued = outbox.titles.constFind(key);
            if (queued != outbox.titles.cend() && *queued == title)
                outbox.titles.remove(key);
        });
        co_await std::move(sent);
        if (refusal)
            send(DriverEvent::failure(
                QStringLiteral("The title “%1” could not be synced and was taken off the sync queue. %2").arg(title, *refusal)));
    }
}

QCoro::Task<void> HostedRecordingDriver::drainReceipts(CancellationToken cancellation)
{
    const QList<PasteReceipt> receipts = m_outbox.receipts;
    for (const PasteReceipt &receipt : receipts) {
        const quint64 started = m_lifecycle;
        const QString key = HostedIdentifier::key(receipt.id);
        const TokenProvider provider = m_token;
        QCoro::Task<HostedAccessCredential> fetching = provider();
        const HostedAccessCredential credential = co_await std::move(fetching);
        const auto sameKey = [key](const PasteReceipt &queued) { return HostedIdentifier::key(queued.id) == key; };
        // Removed or changed while the credential or a write was on its way: this drain ends.
        const auto throwUnlessQueued = [&] {
            if (cancellation.isCancelled() || !m_active || m_lifecycle != started)
                throw CancellationError();
            const auto current = std::find_if(m_outbox.receipts.cbegin(), m_outbox.receipts.cend(), sameKey);
            if (current == m_outbox.receipts.cend() || !(*current == receipt))
                throw CancellationError();
        };
        throwUnlessQueued();

        const bool stationSupport = grants(credential, kStationCapability);
        const bool deviceSupport = grants(credential, kDeviceCapability);
        const std::optional<ReceiptAdmission> admission =
            m_outbox.receiptAdmissions.contains(key) ? std::optional(m_outbox.receiptAdmissions.value(key)) : std::nullopt;
        std::optional<QString> station;
        std::optional<QUuid> device;
        if (admission) {
            station = admission->originStation;
            device = admission->originDeviceId;
        } else {
            station = stationSupport ? OriginStation::validated(receipt.originStation) : std::nullopt;
            device = deviceSupport ? receipt.originDeviceID : std::nullopt;
        }
        // An admission keeps its origin values: an API that lost the capability cannot take them.
        if ((station && !stationSupport) || (device && !deviceSupport))
            throw ProductError(QStringLiteral("Saved paste history is waiting for an API that supports its original "
                                              "computer label. Reopen the library after the service is restored."));

        const QJsonObject body = HostedReceiptBody::make(receipt, station, device);
        const QString digest = HostedReceiptBody::digest(body);
        if (admission && admission->bodySHA256 != digest)
            throw ProductError(QStringLiteral("Saved paste history changed after an unconfirmed sync. Its original "
                                              "submission will not be replaced automatically."));
        // The admission is on disk before the body leaves.
        QCoro::Task<void> admitting = m_outboxWrites.commit([key, admitted = ReceiptAdmission{station, device, digest}](Outbox &outbox) {
            if (!outbox.receiptAdmissions.contains(key))
                outbox.receiptAdmissions.insert(key, admitted);
        });
        co_await std::move(admitting);
        throwUnlessQueued();

        QCoro::Task<std::optional<QString>> posting =
            refusalOf(request({QStringLiteral("paste-history")}, "POST", body, {}, credential, cancellation));
        const std::optional<QString> refusal = co_await std::move(posting);
        QCoro::Task<void> settling = m_outboxWrites.commit([key, sameKey, refused = refusal.has_value()](Outbox &outbox) {
            outbox.receipts.removeIf(sameKey);
            outbox.receiptAdmissions.remove(key);
            if (refused)
                outbox.refusedReceipts.insert(key);
        });
        co_await std::move(settling);
        if (refusal)
            send(DriverEvent::failure(QStringLiteral("%1 could not be synced and stays on this computer only. %2")
                                          .arg(receiptName(receipt), *refusal)));
    }
}
