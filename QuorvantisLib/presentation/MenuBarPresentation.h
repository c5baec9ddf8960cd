// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// What a host's menu-bar item shows of the engine: its icon (a symbol name), its spoken label, the
// status line of its menu and whether the main action (start) is offered. Made from the engine's
// state alone; keeps none.
struct MenuBarPresentation {
    static inline const QString idleIconName = QStringLiteral("mic.fill");
    static inline const QString blockedIconName = QStringLiteral("exclamationmark.triangle.fill");

    static MenuBarPresentation make(bool isRecording, bool isWarmingUpCapture, bool canStartRecording,
                                    const QString &statusMessage, const std::optional<QString> &blockedReason);

    QString iconName;
    QString accessibilityLabel;
    QString statusText;
    bool primaryActionEnabled = false;
    bool isBlocked = false;

    bool operator==(const MenuBarPresentation &) const = default;
};
