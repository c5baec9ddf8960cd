// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/SoundEffectCompletionSound.h>

#include <tests/support/EventLoop.h>
#include <tests/support/LoggedWarnings.h>
#include <tests/support/MappedLibraries.h>

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Whether the sound server has a playback stream of this process.
bool hasOwnPlaybackStream()
{
    QProcess process;
    process.start(u"pactl"_s, { u"list"_s, u"sink-inputs"_s });
    // A pactl that cannot start, runs past ten seconds or exits with an error counts as no stream,
    // so a polling caller just asks again.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return false;
    // The closing quote ends the number: process 412 does not match an entry for 4120.
    const QString ownProcess
        = u"application.process.id = \""_s + QString::number(QCoreApplication::applicationPid()) + u'"';
    return QString::fromUtf8(process.readAllStandardOutput()).contains(ownProcess);
}
}

TEST(SoundEffectCompletionSound, PlaysOnTheSoundServerThroughTheMediaModule)
{
    // Declared before the sound, so it exists during the sound's construction and outlives it.
    const LoggedWarnings warnings(u"Completion sound:"_s);
    SoundEffectCompletionSound sound;
    sound.prepare();
    // Checked ahead of play(), so construction and prepare() alone must have mapped the module.
    EXPECT_TRUE(isMappedLibrary(u"quorvantis-media.so"_s));

    sound.play();
    EXPECT_TRUE(runUntil(hasOwnPlaybackStream, 5s));
    EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(u'\n').toStdString();
}
