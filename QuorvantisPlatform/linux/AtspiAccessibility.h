// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/Accessibility.h>

#include <memory>

class AtspiConnection;
class GLibWorker;

// Accessibility over AT-SPI. One worker thread owns the libatspi connection and makes every call
// to the targets; callers await its answers. The main thread therefore never waits on a target,
// which may itself be waiting on us (a toolkit fetches the clipboard from its main loop while it
// handles Ctrl+V, and answers accessibility queries only after that).
class AtspiAccessibility final : public Accessibility {
public:
    // Null, with a warning, when the accessibility bus cannot be reached.
    [[nodiscard]] static std::unique_ptr<AtspiAccessibility> create();
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility &) = delete;
    AtspiAccessibility &operator=(const AtspiAccessibility &) = delete;

    QFuture<bool> hasApplication(qint32 pid, Deadline deadline) override;
    QFuture<std::optional<AccessibleElement>> focusedElement(qint32 pid, Deadline deadline) override;
    QFuture<std::optional<qsizetype>> characterCount(AccessibleElement element, Deadline deadline) override;
    QFuture<std::optional<QString>> text(AccessibleElement element, Deadline deadline) override;
    QFuture<std::optional<QString>> selectedText(AccessibleElement element, Deadline deadline) override;
    QFuture<PasswordFieldAnswer> focusedElementIsPasswordText(qint32 pid, Deadline deadline) override;
    QFuture<std::optional<AccessibleSelectionContext>> selectionContext(qint32 pid, Deadline deadline) override;

private:
    AtspiAccessibility(std::shared_ptr<GLibWorker> worker, std::shared_ptr<AtspiConnection> connection);

    std::shared_ptr<GLibWorker> m_worker;
    // Used and released on the worker only.
    std::shared_ptr<AtspiConnection> m_connection;
};
