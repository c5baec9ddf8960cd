// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/Clipboard.h>

#include <functional>
#include <map>
#include <utility>

// A clipboard in memory. Another client's write is simulated with writeAsAnotherClient(), a
// clipboard that cannot be taken over with refuseWrites.
class FakeClipboard final : public Clipboard {
public:
    ClipboardItem contents;
    // Types another client offers that never arrive in time.
    QStringList missed;
    bool owned = false;
    bool refuseWrites = false;
    // Runs once, before the next read of the text: a client that writes between our write and its
    // read-back.
    mutable std::function<void()> beforeTextRead;
    // Runs once, after the next read of the whole contents: a client that writes while a read of
    // them is under way.
    std::function<void()> afterItemRead;

    // Process `pid` fetches our contents' data, as a paste target does.
    void fetchBy(qint32 pid) { ++m_requests[pid]; }

    void writeAsAnotherClient(const ClipboardItem &item)
    {
        contents = item;
        owned = false;
        ++m_changeCount;
    }

    quint64 changeCount() const override { return m_changeCount; }
    bool ownsContents() const override { return owned; }
    std::optional<QString> text() const override
    {
        if (beforeTextRead)
            std::exchange(beforeTextRead, nullptr)();
        if (!contents.contains(QStringLiteral("text/plain")))
            return std::nullopt;
        return QString::fromUtf8(contents.value(QStringLiteral("text/plain")));
    }
    bool setText(const QString &text) override
    {
        ++m_changeCount;
        m_requests.clear();
        if (!refuseWrites) {
            contents = { { QStringLiteral("text/plain"), text.toUtf8() } };
            owned = true;
        }
        return !refuseWrites;
    }
    QFuture<ClipboardRead> readItem() override
    {
        ClipboardRead read { contents, owned ? QStringList() : missed };
        if (afterItemRead)
            std::exchange(afterItemRead, nullptr)();
        return QtFuture::makeReadyFuture(std::move(read));
    }
    void writeItem(const ClipboardItem &item) override
    {
        ++m_changeCount;
        m_requests.clear();
        contents = item;
        owned = !item.isEmpty();
    }

    int contentRequests(qint32 pid) const override
    {
        const auto found = m_requests.find(pid);
        return found == m_requests.end() ? 0 : found->second;
    }

private:
    quint64 m_changeCount = 0;
    std::map<qint32, int> m_requests;
};
