// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalModelDownload.h"

#include <QuorvantisFoundation/Cancellation.h>

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcorotask.h>

#include <functional>
#include <optional>

// Whether the selected speech model file is an intact catalog model: the installer's full
// verification, re-run away from the main thread. Lives on the main thread; every refresh
// supersedes the one before, whose answer is then dropped.
class LocalModelSelectionCheck : public QObject {
    Q_OBJECT
public:
    enum class State { checking, ready, needsRepair };

    struct Result {
        QString modelID;
        QString path;
        State state = State::checking;

        friend bool operator==(const Result &, const Result &) = default;
    };

    // Blocking, callable from any thread; throws when the file is not the model.
    using Verify = std::function<void(const QString &path, const LocalModelDownload &model, const CancellationToken &)>;

    // Verifies with the installer's verification unless given another.
    explicit LocalModelSelectionCheck(Verify verify = {}, QObject *parent = nullptr);
    // Cancels a running check.
    ~LocalModelSelectionCheck() override;

    const std::optional<Result> &result() const { return m_result; }
    // The answer for this model at this path: checking unless the latest answer is about them.
    State state(const LocalModelDownload &model, const QString &path) const;

    // Checks `model` at `path` (an empty path is none) and returns once the answer is published
    // or superseded. Without a model or a path the result is none at once. Cancelling
    // `cancellation` stops the check and leaves no result. Never throws.
    QCoro::Task<void> refresh(std::optional<LocalModelDownload> model, QString path, CancellationToken cancellation = {});

Q_SIGNALS:
    void resultChanged();

private:
    void setResult(const std::optional<Result> &result);
    void cancelWorker();

    Verify m_verify;
    std::optional<Result> m_result;
    QUuid m_generation;
    // The running check's cancellation.
    std::optional<CancellationSource> m_worker;
};
