// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalModelDownload.h"
#include "ModelDownloadTransport.h"
#include "ModelInstallState.h"

#include <QuorvantisProduct/model/LocalModelInstalling.h>

#include <QuorvantisFoundation/Cancellation.h>

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ProductWorkTracker;

// Installs speech models into the "Models" folder: reuses a verified copy already in place,
// otherwise downloads the model to a staging file, proves it byte for byte against the catalog
// and moves it to its installed name "<sha256>-<fileName>". Lives on the main thread; `state`
// and `installedRevision` tell observers what it is doing.
class LocalModelInstaller : public QObject, public LocalModelInstalling {
    Q_OBJECT
public:
    // Without a transport, models come over HTTPS from the public model repository.
    explicit LocalModelInstaller(QString directory, std::shared_ptr<ModelDownloadTransport> transport = nullptr,
                                 QObject *parent = nullptr);
    ~LocalModelInstaller() override;

    const ModelInstallState &state() const { return m_state; }
    // Changes after every successful install; observers re-check the selected model.
    QUuid installedRevision() const { return m_installedRevision; }
    const QString &directory() const { return m_directory; }

    // Starts installing `model` and returns at once; ignored while an install runs. Both
    // callbacks run on the main thread, each at most once.
    void install(const LocalModelDownload &model, CanReplace canReplace, OnInstalled onInstalled) override;
    // Abandons the running install: the state is idle at once and a new install may start; the
    // abandoned one publishes nothing more and still cleans up after itself.
    void cancel();
    // True once no install task is running, abandoned ones included.
    bool isWorkSettled() const override;

    // Proves that `path` is a regular file (not a link) that is exactly `model`: its size, its
    // SHA-256, and the same file from the first byte read to the last. Blocks; never called on
    // the main thread. Throws ModelInstallError, FileError on a read error, or CancellationError.
    static void verify(const QString &path, const LocalModelDownload &model, const CancellationToken &cancellation = {});

Q_SIGNALS:
    void stateChanged();
    void installedRevisionChanged();

private:
    struct Install;

    static QCoro::Task<void> run(Install install);
    void setState(const ModelInstallState &state);
    // Publishes an installed model, if `generation` is still the current one.
    void publishInstalled(const QUuid &generation, const QString &id, const QString &path, const OnInstalled &onInstalled);

    QString m_directory;
    std::shared_ptr<ModelDownloadTransport> m_transport;
    std::shared_ptr<ProductWorkTracker> m_terminationWork;
    ModelInstallState m_state = ModelInstallState::idle();
    QUuid m_installedRevision;
    QUuid m_generation;
    // The running install's cancellation; a new install is accepted only while there is none.
    std::optional<CancellationSource> m_operation;
};
