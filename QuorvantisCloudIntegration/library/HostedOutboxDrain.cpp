// SPDX-License-Identifier: GPL-3.0-or-later
// The drain of the hosted outbox: queued titles, then queued paste receipts, each removed once the
// service has accepted it. Everything is taken from copies made when a phase starts, since the
// outbox may change at every suspension.
#include "HostedRecordingDriver.h"

#include "HostedIdentifier.h"
#include "HostedReceiptBody.h"
#include "LocalOnlyRecording.h"

#include <QuorvantisProduct/driver/PublicEngineDriver.h>
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <algorithm>

namespace {

const QString kStationCapability = QStringLiteral("origin-station");
const QString kDeviceCapability = QStringLiteral("origin-device-id");

bool grants(const HostedAccessCredential &credential, const QString &capability)
{
    return credential.wireProtocol && credential.wireProtocol->capabilities.contains(capability);
}

} // namespace

void HostedRecordingDriver::adoptOutbox(Outbox updated)
{
    m_outboxDocument.persistOutbox(updated);
    m_outbox = std::move(updated);
}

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
        const auto dropTitle = [this, &key] {
            Outbox updated = m_outbox;
            updated.titles.remove(key);
            adoptOutbox(std::move(updated));
        };
        if (!m_core->existingHostedRecordingID(key)) {
            dropTitle();
            continue;
        }
        // The service cannot have the recording yet: the title waits for it.
        if (holdsLocalOnlyRecording(m_recordings, key))
            continue;
        if (m_outbox.deletions.contains(key)) {
            dropTitle();
            continue;
        }
        QCoro::Task<QByteArray> patching = request({QStringLiteral("recordings"), key}, "PATCH",
                                                   QJsonObject{{QStringLiteral("title"), title}}, {}, std::nullopt,
                                                   cancellation);
        co_await std::move(patching);
        // A title chosen meanwhile stays for the next drain.
        const auto queued = m_outbox.titles.constFind(key);
        if (queued != m_outbox.titles.cend() && *queued == title)
            m_outbox.titles.remove(key);
        m_outboxDocument.persistOutbox(m_outbox);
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
        if (cancellation.isCancelled() || !m_active || m_lifecycle != started)
            throw CancellationError();
        const auto sameKey = [&key](const PasteReceipt &queued) { return HostedIdentifier::key(queued.id) == key; };
        // Removed or changed while the credential was on its way: this drain ends.
        const auto current = std::find_if(m_outbox.receipts.cbegin(), m_outbox.receipts.cend(), sameKey);
        if (current == m_outbox.receipts.cend() || !(*current == receipt))
            throw CancellationError();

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
        if (!admission)
            m_outbox.receiptAdmissions.insert(key, ReceiptAdmission{station, device, digest});
        else if (admission->bodySHA256 != digest)
            throw ProductError(QStringLiteral("Saved paste history changed after an unconfirmed sync. Its original "
                                              "submission will not be replaced automatically."));
        // The admission is on disk before the body leaves.
        m_outboxDocument.persistOutbox(m_outbox);

        QCoro::Task<QByteArray> posting =
            request({QStringLiteral("paste-history")}, "POST", body, {}, credential, cancellation);
        co_await std::move(posting);
        Outbox accepted = m_outbox;
        accepted.receipts.removeIf(sameKey);
        accepted.receiptAdmissions.remove(key);
        adoptOutbox(std::move(accepted));
    }
}
