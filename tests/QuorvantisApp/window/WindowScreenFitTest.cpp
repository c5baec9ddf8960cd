// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisApp/window/WindowScreenFit.h>

#include <tests/support/EventLoop.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace WindowScreenFitTest {

// The size the window manager's frame leaves to a window on the test screen.
QSize roomOnScreen()
{
    return QApplication::primaryScreen()->availableGeometry().size().shrunkBy(kWindowFrameAllowance);
}

struct Case {
    const char *name;
    std::function<std::unique_ptr<QWidget>()> make;
    // The size it shows at; empty: whatever fits.
    QSize shown;
};

// Each window as it shows: shrunk into the screen's free area where larger, as it was where it
// fits. Qt's own file dialog, at text so large that its parts ask for more than the screen, lays
// itself out in that area, its minimum included: capping it is all it takes.
TEST(WindowScreenFit, AWindowShowsWithinTheScreenAndOneThatFitsKeepsItsSize)
{
    const WindowScreenFit fit;
    const QSize room = roomOnScreen();
    const Case cases[] = {
        { "a dialog larger than the screen",
            [room] {
                auto dialog = std::make_unique<QDialog>();
                dialog->resize(room * 2);
                return dialog;
            },
            {} },
        { "a window taller than the screen",
            [room] {
                auto window = std::make_unique<QWidget>();
                window->resize(room.width() / 2, room.height() + 300);
                return window;
            },
            {} },
        { "a file dialog at large text",
            [room] {
                // Its text large, and the size large text gives it, larger than the screen.
                auto dialog = std::make_unique<QFileDialog>(nullptr, u"Save As"_s);
                dialog->setOption(QFileDialog::DontUseNativeDialog);
                dialog->setAcceptMode(QFileDialog::AcceptSave);
                QFont large = dialog->font();
                large.setPointSizeF(large.pointSizeF() * 2.5);
                dialog->setFont(large);
                dialog->resize(room * 3 / 2);
                return dialog;
            },
            {} },
        { "a dialog that fits",
            [] {
                auto dialog = std::make_unique<QDialog>();
                dialog->resize(300, 200);
                return dialog;
            },
            QSize(300, 200) },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<QWidget> window = row.make();
        const QSize asked = window->size();
        if (!row.shown.isValid()) {
            ASSERT_FALSE(asked.width() <= room.width() && asked.height() <= room.height())
                << "asks for " << asked.width() << 'x' << asked.height() << ", which fits";
        }
        window->show();
        ASSERT_TRUE(runUntil([&] { return window->isVisible(); }));
        EXPECT_TRUE(room.width() >= window->width() && room.height() >= window->height())
            << window->width() << 'x' << window->height() << " on a screen with room for " << room.width() << 'x'
            << room.height() << " (it asked for " << asked.width() << 'x' << asked.height() << ')';
        if (row.shown.isValid()) {
            EXPECT_EQ(window->size(), row.shown);
        }
    }
}

}
