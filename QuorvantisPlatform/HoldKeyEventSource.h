// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLatin1StringView>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// One event of a hold-key source: the hold key went down (or repeats while down), came up, or the
// source stopped delivering events (it is disabled until re-enabled).
struct HoldKeyEvent {
    enum class Type { keyPress, keyRelease, sourceDisabled };
    Type type;
    quint32 keyCode = 0;   // the hold key's code on this keyboard; 0 for sourceDisabled
};

// A system-wide observer of one hold key, for hold-to-record. It only observes: other applications
// still receive the key. It reports that key alone, never the rest of the user's typing.
//
// A source can stop delivering events while it exists (on X11: its display connection was lost, or
// its event selection is no longer in place). It is then disabled: it sends a sourceDisabled event
// where it notices this itself, isEnabled() turns false, and enable() tries to restore delivery.
class HoldKeyEventSource {
public:
    using Handler = std::function<void(const HoldKeyEvent &)>;

    virtual ~HoldKeyEventSource() = default;

    // Whether events are delivered now. May ask the system, so it is not free.
    virtual bool isEnabled() const = 0;
    // Tries to deliver events again; isEnabled() tells whether it worked.
    virtual void enable() = 0;
};

// One way of observing the hold key, tried in turn by its user. `create` returns a running, enabled
// source that calls the handler on the creating thread, or nullptr when it cannot be set up here.
struct HoldKeyEventSourceCandidate {
    QString label;
    std::function<std::unique_ptr<HoldKeyEventSource>(HoldKeyEventSource::Handler)> create;
};

// The hold key unless the user chose another: held without side effects in most applications.
// Key names are X keysym names ("Control_R", "F12", "Super_R").
inline constexpr QLatin1StringView kDefaultHoldKeyName("Control_R");

// How a key is named to the user: "Right Ctrl" for "Control_R", "Right Super" for "Super_R"; a
// key name without a plainer one ("F12") as it stands.
QString holdKeyDisplayName(QStringView keyName);

// The sources of this system for the named hold key, in the order they are to be tried.
std::vector<HoldKeyEventSourceCandidate> systemHoldKeyEventSourceCandidates(const QString &holdKeyName);
