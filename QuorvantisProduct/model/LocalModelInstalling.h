// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

// A catalog entry of local transcription; the product layer passes it through unchanged.
struct LocalModelDownload;

// What the product session asks of the speech-model installer, which lives with local
// transcription above this layer (LocalModelInstaller). Main thread only.
class LocalModelInstalling {
public:
    // Asked, with the installed path, before a verified download replaces what is there.
    using CanReplace = std::function<bool(const QString &path)>;
    // Told the installed path once the model is in place.
    using OnInstalled = std::function<void(const QString &path)>;

    LocalModelInstalling() = default;
    LocalModelInstalling(const LocalModelInstalling &) = delete;
    LocalModelInstalling &operator=(const LocalModelInstalling &) = delete;
    virtual ~LocalModelInstalling() = default;

    // Starts installing `model` and returns at once; ignored while an install runs. Both
    // callbacks run on the main thread, each at most once.
    virtual void install(const LocalModelDownload &model, CanReplace canReplace, OnInstalled onInstalled) = 0;
    // True once no install work is in flight, so quitting would cut nothing off.
    virtual bool isWorkSettled() const = 0;
};
