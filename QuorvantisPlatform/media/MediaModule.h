// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QUrl>
#include <QtPlugin>

// What the media module (quorvantis-media.so, the one part of the application that links Qt
// Multimedia) offers: sounds and players on the default audio output. The module is loaded on first
// use (loadMediaModule), so that a launch does not load Qt Multimedia. Everything here is inline and
// only Qt's and plain types cross it: neither side needs the other's type information, and nothing
// thrown crosses it. Main thread, but for prepareBackend().

// A short sound, loaded once and played as often as asked.
class MediaSoundEffect {
public:
    virtual ~MediaSoundEffect() = default;

    // Starts the sound and returns at once.
    virtual void play() = 0;
};

// How far a player's media has been loaded.
enum class MediaLoadStatus {
    // Not yet known to be audio that plays.
    Loading = 1,
    Loaded,
    // Not media the player can play, or the player failed.
    Invalid,
};

// A media player of one file's audio, held in memory, on the default audio output: it makes no file
// call of its own. Times are milliseconds.
class MediaPlayback {
public:
    virtual ~MediaPlayback() = default;

    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 milliseconds) = 0;
    // The media's own duration, 0 until it has been loaded.
    virtual qint64 duration() const = 0;
    virtual double playbackRate() const = 0;
    virtual void setPlaybackRate(double rate) = 0;
    virtual MediaLoadStatus loadStatus() const = 0;
    virtual bool isPlaying() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
};

class MediaModule {
public:
    virtual ~MediaModule() = default;

    // Readies the media back end (GStreamer, which reads and may rewrite its registry in the user's
    // cache folder), so that the players made later on the main thread find it ready: call it off
    // the main thread before the first player. The module began this on a thread of its own when it
    // was loaded; a call waits for that, and returns at once once it is done. Any thread.
    virtual void prepareBackend() = 0;
    // Whether the desktop has an audio output device at all.
    virtual bool hasAudioOutput() const = 0;
    // The caller owns what these return.
    virtual MediaSoundEffect *createSoundEffect(const QUrl &source) = 0;
    // `audio` is the whole file's bytes.
    virtual MediaPlayback *createPlayback(const QByteArray &audio) = 0;
};

#define QUORVANTIS_MEDIA_MODULE_IID "com.tavro.quorvantis.MediaModule/3"
Q_DECLARE_INTERFACE(MediaModule, QUORVANTIS_MEDIA_MODULE_IID)
