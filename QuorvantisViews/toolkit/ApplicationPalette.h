// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/DesktopSettings.h>

#include <QObject>
#include <QPointer>

#include <optional>

// Keeps the application palette in the desktop's colour scheme: sets our light or dark palette
// when made and again on every change of the scheme. It is the only caller of
// QApplication::setPalette; a window with an explicit appearance keeps its own palette.
class ApplicationPalette final : public QObject {
    Q_OBJECT

public:
    explicit ApplicationPalette(DesktopSettings &settings, QObject *parent = nullptr);

private:
    void apply();

    QPointer<DesktopSettings> m_settings;
    std::optional<DesktopSettings::ColorScheme> m_applied;
};
