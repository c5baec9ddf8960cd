// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/DesktopSettingsOpener.h>

#include <QString>
#include <QStringList>

#include <vector>

// Opens a settings page through the settings program of the running desktop: GNOME's control
// centre, KDE's system settings, else PulseAudio's volume control for sound. Programs are looked up
// on PATH at each call, those of the current desktop (XDG_CURRENT_DESKTOP) first, and started
// detached; the first that starts answers.
class XdgDesktopSettingsOpener final : public DesktopSettingsOpener {
public:
    // One program that can show a page, and the desktop it belongs to (empty: any desktop).
    struct Candidate {
        QString desktop;
        QString program;
        QStringList arguments;

        bool operator==(const Candidate &) const = default;
    };

    // `currentDesktop` is XDG_CURRENT_DESKTOP's form: desktop names separated by colons.
    explicit XdgDesktopSettingsOpener(QString currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"));

    bool open(Page page) override;

    // The programs for a page on this desktop, in the order they are tried.
    std::vector<Candidate> candidates(Page page) const;

private:
    QStringList m_currentDesktops;
};
