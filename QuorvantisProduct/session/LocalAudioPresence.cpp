// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalAudioPresence.h"

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisFoundation/SharedTask.h>

#include <QFileInfo>

namespace {

// One thread: a look held by a disk that does not answer holds only the looks after it.
BlockingPool &lookPool()
{
    static BlockingPool pool(QStringLiteral("quorvantis.audio-presence"), 1, BlockingPool::Priority::Utility);
    return pool;
}

template<typename State>
QCoro::Task<void> look(std::weak_ptr<State> held, QString path)
{
    // Stays false when the look throws, so a failed look reads as absent.
    bool present = false;
    try {
        const SharedTask<bool> looked(lookPool().run([path] { return QFileInfo::exists(path); }));
        present = co_await looked;
    } catch (const std::exception &) {
    }
    const std::shared_ptr<State> state = held.lock();
    if (!state)
        co_return;
    auto &answer = state->answers[path];
    const bool changed = std::exchange(answer.present, present) != present;
    // `looking` stays true through the follow-up look; however many questions came meanwhile, one
    // look answers them.
    if (std::exchange(answer.askedAgain, false))
        SharedTask<void>(look(held, path));
    else
        answer.looking = false;
    // Comes last: the callback may call isPresent(), whose insertion into `answers` can invalidate
    // the reference `answer`.
    if (changed && state->onChange)
        state->onChange();
}

} // namespace

LocalAudioPresence::LocalAudioPresence(std::function<void()> onChange)
    : m_state(std::make_shared<State>(State {.onChange = std::move(onChange), .answers = {}}))
{
}

bool LocalAudioPresence::isPresent(const QString &path)
{
    Answer &answer = m_state->answers[path];
    // Copied before a look starts: the reply is the last known answer, true for a new path.
    const bool present = answer.present;
    if (answer.looking)
        answer.askedAgain = true;
    else {
        // Set before the look starts, so that a path has one look under way at a time.
        answer.looking = true;
        SharedTask<void>(look(std::weak_ptr<State>(m_state), path));
    }
    return present;
}
