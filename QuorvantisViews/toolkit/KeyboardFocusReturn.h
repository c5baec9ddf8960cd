// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Gives the keyboard back to a window when a dialog, chooser or menu over it closes, and whenever
// the window comes in front again: to the control that had it last (the one that opened the
// dialog), or, when that control is gone, hidden or disabled, to the next one Tab reached after it,
// else to the window's first tab stop. Qt does this itself only while its idea of the active
// window agrees with the window system's: when the window system gives a window the focus while
// a popup is still closing, Qt drops the activation, and the window then takes keys while none of
// its controls has the focus and Tab moves nothing. The window in front is made Qt's active window
// again first. One per application, made by startViewToolkit and owned by the application object.
class KeyboardFocusReturn final : public QObject {
    Q_OBJECT

public:
    // Installs it on the application once; later calls find it there.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Where the keyboard was in one window: the control that had it, and the tab stops after it
    // when it left the window, in case the control goes meanwhile.
    struct Place {
        QPointer<QWidget> window;
        QPointer<QWidget> control;
        QList<QPointer<QWidget>> following;
    };

    explicit KeyboardFocusReturn(QObject *parent);
    void follow(QWidget *old, QWidget *now);
    Place &placeIn(QWidget *window);
    // Looks again on a later turn, once the window system and Qt have finished the change.
    void requestReturn();
    void giveBack();

    QList<Place> m_places;
    bool m_returnPending = false;
};
