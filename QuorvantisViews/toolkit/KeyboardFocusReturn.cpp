// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardFocusReturn.h"

#include "FirstTabStop.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {
const auto kFocusReturnName = QStringLiteral("quorvantis.keyboardFocusReturn");
// Enough to get past the controls that go with the one that had the keyboard (a row's buttons).
constexpr int kFollowingKept = 8;

// Whether `control` can hold the keyboard in `window` now.
bool canHoldKeyboard(const QWidget *control, const QWidget &window)
{
    return control && control->window() == &window && control->isVisible() && control->isEnabled();
}

// Whether Tab could bring the keyboard to `control` in `window` now.
bool tabReaches(const QWidget *control, const QWidget &window)
{
    return canHoldKeyboard(control, window) && (control->focusPolicy() & Qt::TabFocus);
}

// A window over another that gives the keyboard back when it closes.
bool closesOverAnother(const QWidget &widget)
{
    if (!widget.isWindow())
        return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Dialog || type == Qt::Sheet || type == Qt::Popup || qobject_cast<const QDialog *>(&widget);
}

QWidget *windowOf(const QWindow *handle)
{
    if (!handle)
        return nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [handle](const QWidget *window) { return window->windowHandle() == handle; });
    return found == windows.end() ? nullptr : *found;
}
}

KeyboardFocusReturn::KeyboardFocusReturn(QObject *parent)
    : QObject(parent)
{
    setObjectName(kFocusReturnName);
    connect(qApp, &QApplication::focusChanged, this, &KeyboardFocusReturn::follow);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &KeyboardFocusReturn::requestReturn);
}

void KeyboardFocusReturn::install()
{
    if (!qApp || qApp->findChild<KeyboardFocusReturn *>(kFocusReturnName, Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new KeyboardFocusReturn(qApp));
}

bool KeyboardFocusReturn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched->isWidgetType() && closesOverAnother(*static_cast<QWidget *>(watched)))
        requestReturn();
    return false;
}

void KeyboardFocusReturn::follow(QWidget *old, QWidget *now)
{
    m_places.removeIf([](const Place &place) { return !place.window; });
    if (now)
        placeIn(now->window()) = { now->window(), now, {} };
    if (!old || (now && now->window() == old->window()))
        return;
    // The keyboard leaves the window: what comes after the control is kept while it is still known.
    QWidget *window = old->window();
    Place &place = placeIn(window);
    place = { window, old, {} };
    // A control that loses the keyboard as it is deleted is out of the chain already.
    for (QWidget *next = old->nextInFocusChain(); next && next != old && place.following.size() < kFollowingKept;
         next = next->nextInFocusChain()) {
        if (window->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus))
            place.following.append(next);
    }
}

KeyboardFocusReturn::Place &KeyboardFocusReturn::placeIn(QWidget *window)
{
    const auto found = std::find_if(m_places.begin(), m_places.end(), [window](const Place &place) { return place.window == window; });
    if (found != m_places.end())
        return *found;
    m_places.append({ window, {}, {} });
    return m_places.last();
}

void KeyboardFocusReturn::requestReturn()
{
    if (std::exchange(m_returnPending, true))
        return;
    QTimer::singleShot(0, this, &KeyboardFocusReturn::giveBack);
}

void KeyboardFocusReturn::giveBack()
{
    m_returnPending = false;
    QWidget *window = windowOf(QGuiApplication::focusWindow());
    // A menu or a dialog still open gives the keyboard back itself when it closes; a window that
    // is closing, or a popup, is left to the window system.
    if (!window || !window->isVisible() || window->windowType() == Qt::Popup || QApplication::activePopupWidget())
        return;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window)
        return;
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
    if (canHoldKeyboard(QApplication::focusWidget(), *window))
        return;
    const Place &place = placeIn(window);
    QList<QWidget *> candidates { window->focusWidget(), place.control };
    for (const QPointer<QWidget> &next : place.following)
        candidates.append(next);
    const auto reached = std::find_if(candidates.begin(), candidates.end(),
                                      [window](const QWidget *control) { return tabReaches(control, *window); });
    QWidget *target = reached != candidates.end() ? *reached : firstTabStop(*window);
    if (target)
        target->setFocus(Qt::ActiveWindowFocusReason);
}
