// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HostedRecordingDriverFixture.h"

#include <QuorvantisCloudIntegration/library/HostedReceiptBody.h>

#include <tests/doubles/http-stand-in/HttpFault.h>

#include <QJsonDocument>
#include <QPromise>

// A hosted driver whose credentials carry the wire protocol the test sets and can be held back,
// with the outbox's receipts and titles at hand.
class HostedOutboxDrainFixture : public HostedRecordingDriverFixture {
protected:
    inline static const QByteArray kPastePath = "/api/v1/paste-history";

    // Takes the base fixture's configuration and replaces the token provider, so that each
    // credential comes from issueCredential(). Both callbacks hold `this`, so the driver must not
    // call them once the fixture is gone.
    std::shared_ptr<HostedRecordingDriver> makeDrainingDriver()
    {
        HostedRecordingDriver::Configuration made = configuration();
        made.tokenProvider = [this] { return issueCredential(); };
        auto driver = std::make_shared<HostedRecordingDriver>(std::move(made));
        driver->setOnEvent([this](const DriverEvent &event) { events.push_back(event); });
        return driver;
    }

    // Counts the request before it waits at the gate. A test that sees the count rise therefore
    // knows the drain is suspended here and can change the queue underneath it.
    QCoro::Task<HostedAccessCredential> issueCredential()
    {
        ++credentialsIssued;
        if (credentialGate) {
            // A copy, so that resetting `credentialGate` during the wait does not destroy the task
            // being awaited.
            const SharedTask<void> released = *credentialGate;
            co_await released;
        }
        // `wireProtocol` is read after the wait, so a value set while the credential was held back
        // is the one that goes out.
        co_return HostedAccessCredential{.token = QString::fromLatin1(token), .expiresAt = {}, .wireProtocol = wireProtocol};
    }

    // Credentials wait until the returned promise finishes.
    std::shared_ptr<QPromise<void>> holdCredentials()
    {
        auto held = std::make_shared<QPromise<void>>();
        held->start();
        // The gate stays in place after the promise finishes, until a test resets it.
        credentialGate = SharedTask<void>(held->future());
        return held;
    }

    static QString flushed(HostedRecordingDriver &driver) { return endingOf(HostedRecordingDriverAccess::flush(driver)); }

    // Carries both a station and a device id, so whether they reach the service depends on the
    // credential's capabilities alone.
    PasteReceipt receipt(const QString &id, const QString &text = QStringLiteral("pasted")) const
    {
        return PasteReceipt{
            .id = id,
            .destination = QStringLiteral("Editor"),
            .text = text,
            .createdAt = ReferenceDate::fromDateTime(scheduler.clock().currentDateTime()),
            .originStation = QStringLiteral("studio"),
            .originDeviceID = QUuid(QLatin1String(otherId)),
        };
    }

    // The admission a drain under these origin values would have saved for `queued`.
    static ReceiptAdmission admitted(const PasteReceipt &queued, std::optional<QString> station, std::optional<QUuid> device)
    {
        // The digest is taken over the body made with the same station and device that are stored
        // beside it; a change to either, or to the receipt, gives another digest.
        return ReceiptAdmission{station, device, HostedReceiptBody::digest(HostedReceiptBody::make(queued, station, device))};
    }

    // Every member is named, the empty ones too, so an expected outbox is spelled out in full.
    static Outbox queuing(QList<PasteReceipt> receipts, QMap<QString, ReceiptAdmission> admissions = {})
    {
        return Outbox{.receipts = std::move(receipts),
                      .receiptAdmissions = std::move(admissions),
                      .titles = {},
                      .deletions = {},
                      .refusedReceipts = {}};
    }

    static Outbox titled(const QString &key, const QString &title)
    {
        return Outbox{
            .receipts = {}, .receiptAdmissions = {}, .titles = {{key, title}}, .deletions = {}, .refusedReceipts = {}};
    }

    // Keeps the order of the list, since tests compare the queue's order too.
    static QStringList ids(const QList<PasteReceipt> &receipts)
    {
        QStringList found;
        for (const PasteReceipt &queued : receipts)
            found << queued.id;
        return found;
    }

    static QByteArray titlePath(const QString &id) { return "/api/v1/recordings/" + id.toLatin1(); }

    // The service's copy of the recording `id`.
    void serviceHas(const QString &id)
    {
        // Only the id is set; the title tests look at nothing else until a PATCH has changed the
        // title.
        HostedRecordings::Recording recording;
        recording.id = id;
        hosted.recordings.store(recording);
    }

    // Unset means a credential that names no wire protocol at all, which differs from one with an
    // empty list of capabilities.
    std::optional<HostedWireProtocol> wireProtocol;
    std::optional<SharedTask<void>> credentialGate;
    int credentialsIssued = 0;
};
