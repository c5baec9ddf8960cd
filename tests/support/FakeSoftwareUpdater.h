// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/update/SoftwareUpdater.h>
#include <QuorvantisPlatform/update/UpdaterError.h>

#include <QStringList>

#include <memory>
#include <optional>

// An updater whose state a test reads and sets through a record it shares, so that the record
// outlives the updater that its owner releases. Every call is written to `calls` in order.
class FakeSoftwareUpdater final : public SoftwareUpdater {
public:
    struct Record {
        SoftwareUpdaterDelegate *delegate = nullptr;
        QByteArray publicKey;
        QStringList calls;
        bool downloadsAutomatically = true;
        bool sendsSystemProfile = true;
        bool canCheck = true;
        bool checksAutomatically = true;
        // start() throws this when set.
        std::optional<UpdaterError> startFailure;
        int userChecks = 0;
        bool released = false;
    };

    explicit FakeSoftwareUpdater(std::shared_ptr<Record> record)
        : m_record(std::move(record))
    {
    }
    ~FakeSoftwareUpdater() override { m_record->released = true; }

    // A factory whose updaters write to `record`.
    static SoftwareUpdaterFactory factory(std::shared_ptr<Record> record)
    {
        return [record](SoftwareUpdaterDelegate &delegate, const QByteArray &publicKey) {
            record->delegate = &delegate;
            record->publicKey = publicKey;
            return std::make_unique<FakeSoftwareUpdater>(record);
        };
    }

    void setAutomaticallyDownloadsUpdates(bool downloads) override
    {
        m_record->calls.append(QStringLiteral("downloads %1").arg(downloads));
        m_record->downloadsAutomatically = downloads;
    }
    void setSendsSystemProfile(bool sends) override
    {
        m_record->calls.append(QStringLiteral("profile %1").arg(sends));
        m_record->sendsSystemProfile = sends;
    }
    void start() override
    {
        m_record->calls.append(QStringLiteral("start"));
        if (m_record->startFailure)
            throw *m_record->startFailure;
    }
    bool canCheckForUpdates() const override { return m_record->canCheck; }
    bool automaticallyChecksForUpdates() const override { return m_record->checksAutomatically; }
    void setAutomaticallyChecksForUpdates(bool checks) override { m_record->checksAutomatically = checks; }
    void checkForUpdates() override { ++m_record->userChecks; }

private:
    std::shared_ptr<Record> m_record;
};
