// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

// Whether local audio files are there, as a look on a thread of its own last found them, so that
// a view asking never waits on the disk the Library is on (a network home that stopped answering).
// Every question is followed by a look at the path that begins after it (one asked while a look is
// under way begins when that one ends). Until the first look answers, a path counts as present, as
// a recording's audio nearly always is: a page shows its Play button as it will stay, and the
// keyboard reaches it first. `onChange` is told on the asking thread (the main thread) each time an
// answer differs from the one before. Used on one thread.
class LocalAudioPresence {
public:
    explicit LocalAudioPresence(std::function<void()> onChange);
    LocalAudioPresence(const LocalAudioPresence &) = delete;
    LocalAudioPresence &operator=(const LocalAudioPresence &) = delete;

    bool isPresent(const QString &path);

private:
    struct Answer {
        bool present = true;
        bool looking = false;
        // Asked while looking: another look follows.
        bool askedAgain = false;
    };
    struct State {
        std::function<void()> onChange;
        QHash<QString, Answer> answers;
    };

    // Held here alone: a look that answers after the owner is gone changes nothing.
    std::shared_ptr<State> m_state;
};
