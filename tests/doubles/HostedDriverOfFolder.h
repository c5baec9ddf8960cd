// SPDX-License-Identifier: GPL-3.0-or-later
// What the hosted crash-test doubles share: the hosted driver of a Library folder over its engine
// driver, for an API trusting the authorities of a PEM file, with a fixed bearer token; and the
// line a double writes where it waits without end for the test to kill it.
#pragma once

#include <QuorvantisCloudIntegration/library/HostedRecordingDriver.h>
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <QFile>
#include <QSslCertificate>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace hostedDriverOfFolder {

inline void say(const QByteArray &line)
{
    std::puts(line.constData());
    std::fflush(stdout);
}

// Writes "held" and waits until the test kills the process.
[[noreturn]] inline void holdForever()
{
    say("held");
    for (;;)
        ::pause();
}

inline QCoro::Task<HostedAccessCredential> credential(QString token)
{
    co_return HostedAccessCredential{.token = std::move(token), .expiresAt = {}, .wireProtocol = std::nullopt};
}

struct Drivers {
    std::shared_ptr<PublicEngineDriver> core;
    std::shared_ptr<HostedRecordingDriver> hosted;
};

// The engine driver of the Library folder FOLDER (no engine until one is installed) and the hosted
// driver over it, from a double's arguments FOLDER API_BASE CA TOKEN (argv[1] to argv[4]); none
// when the authority file CA cannot be read.
inline std::optional<Drivers> open(char **argv, SystemScheduler &scheduler)
{
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString token = QString::fromLocal8Bit(argv[4]);
    QFile authorityFile(QString::fromLocal8Bit(argv[3]));
    if (!authorityFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(authorityFile.readAll());
    auto core = std::make_shared<PublicEngineDriver>(PublicEngineDriver::Configuration{
        .stateDirectory = folder,
        .originDirectory = std::nullopt,
        .pasteTargetSnapshot = [] { return std::optional<RecordingPasteTarget>(); },
        .stationSnapshot = [] { return QStringLiteral("studio"); },
        .providerFactory = [](const ProductPreferences &) { return std::shared_ptr<RecordingTranscriptionProvider>(); },
        .engineOperations = {},
        .scheduler = &scheduler,
    });
    auto hosted = std::make_shared<HostedRecordingDriver>(HostedRecordingDriver::Configuration{
        .core = core,
        .apiBase = QString::fromLocal8Bit(argv[2]),
        .stateDirectory = folder,
        .tokenProvider = [token] { return credential(token); },
        .transport = {&scheduler, authorities},
        .renewalTokenProvider = {},
        .files = HostedLibraryFiles::read(folder, core->recordings()),
    });
    return Drivers{std::move(core), std::move(hosted)};
}

} // namespace hostedDriverOfFolder
