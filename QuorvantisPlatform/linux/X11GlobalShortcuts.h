// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/shortcuts/GlobalShortcuts.h>
#include <QuorvantisPlatform/shortcuts/ShortcutStore.h>

#include <QMap>
#include <QObject>
#include <QSet>

#include <memory>
#include <vector>

class QSocketNotifier;
typedef struct _XDisplay Display;

// Global shortcuts on the X server: an enabled name's combination is grabbed on the root window
// with XGrabKey, once for each state of Caps Lock and Num Lock, over a display connection of our
// own read on the main thread. XKB's detectable auto-repeat is on, so a held key repeats its press
// and releases once. A grab another client holds already is refused by the server: that is logged
// once for the combination, and the name stays enabled without seeing its key.
//
// Under Wayland the grabs see keys only while an XWayland client has the focus. Without a display
// the combinations are still stored and nothing is grabbed.
class X11GlobalShortcuts final : public QObject, public GlobalShortcuts {
    Q_OBJECT

public:
    // `storePath` names the JSON file of the combinations.
    static std::shared_ptr<X11GlobalShortcuts> open(QString storePath);
    // Lets every grab go.
    ~X11GlobalShortcuts() override;
    X11GlobalShortcuts(const X11GlobalShortcuts &) = delete;
    X11GlobalShortcuts &operator=(const X11GlobalShortcuts &) = delete;

    std::optional<KeyCombination> combination(const QString &name) const override;
    void setCombination(const QString &name, std::optional<KeyCombination> combination) override;
    void addKeyDownHandler(const QString &name, Handler handler) override;
    void addKeyUpHandler(const QString &name, Handler handler) override;
    void enable(const QStringList &names) override;
    void disable(const QStringList &names) override;
    bool isTaken(const KeyCombination &combination) override;
    void suspend() override;
    void resume() override;

private:
    struct Grab {
        KeyCombination combination;
        int keycode = 0;
    };
    struct Handlers {
        std::vector<Handler> keyDown;
        std::vector<Handler> keyUp;
    };
    enum class GrabResult { grabbed, refused, failed };

    X11GlobalShortcuts(QString storePath, Display *display);
    void grab(const QString &name);
    void ungrab(const QString &name);
    GrabResult grabKey(int keycode, quint32 modifiers);
    void ungrabKey(int keycode, quint32 modifiers);
    // Waits, within a limit, until the server has handled every request sent so far.
    bool syncWithServer();
    std::vector<quint32> lockVariants() const;
    void readEvents();
    void readLater();
    void dispatch(int type, int keycode, quint32 state);

    ShortcutStore m_store;
    Display *m_display;
    quint32 m_numLockMask = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QMap<QString, Handlers> m_handlers;
    QSet<QString> m_enabled;
    QMap<QString, Grab> m_grabs;
    int m_suspended = 0;
    std::vector<KeyCombination> m_reportedRefusals;
};
