// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/engine/RealtimeLiveStreamHost.h>

#include <QObject>
#include <QStringList>

// The engine as a live realtime stream sees it, driven by the test: whether the capture records,
// and every cleaned text and status the stream showed.
class FakeRealtimeLiveStreamHost : public QObject, public RealtimeLiveStreamHost {
public:
    explicit FakeRealtimeLiveStreamHost(QString home) : m_home(std::move(home)) {}

    const QString &home() const override { return m_home; }
    bool isRecording() const override { return recording; }
    const QString &streamingText() const override { return raw; }
    void showStreamingText(const QString &text, const QString &cleaned) override
    {
        raw = text;
        shown.append(cleaned);
    }
    void setStatusMessage(const QString &message) override { statuses.append(message); }

    bool recording = true;
    QString raw;
    QStringList shown;
    QStringList statuses;

private:
    QString m_home;
};
