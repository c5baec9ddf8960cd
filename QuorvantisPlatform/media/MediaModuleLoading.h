// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

class MediaModule;

// The media module as one attempt to load it found it: the module, or nothing and the reason.
struct MediaModuleLoad {
    MediaModule *module = nullptr;
    QString failure;
};

// quorvantis-media.so in the application's libexec/quorvantis folder. Installed, that folder is
// beside the executable's folder (bin); the build tree keeps one such folder for all its programs,
// which lie at different depths below it. So the folder counts that is nearest above the
// executable's folder, passing over any that belongs to another user or that others may write;
// nothing when there is none.
std::optional<QString> mediaModulePathAbove(const QString &executableFolder);
// The same for the running executable.
std::optional<QString> installedMediaModulePath();

// Loads the module at `path`, by default the installed one, through Qt's plugin loader, which keeps
// it loaded for the rest of the process: a later call answers the same module. Main thread.
[[nodiscard]] MediaModuleLoad loadMediaModule(const std::optional<QString> &path = std::nullopt);
