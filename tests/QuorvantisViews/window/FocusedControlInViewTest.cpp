// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/window/FocusedControlInView.h>
#include <QuorvantisViews/window/WindowContentScroll.h>

#include <tests/support/EventLoop.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace FocusedControlInViewTest {

// What the window shows of `widget`: its place in the window, clipped by every scroll area around it.
QRect shownPart(const QWidget &widget, const QWidget &window)
{
    QRect shown(widget.mapTo(&window, QPoint()), widget.size());
    for (const QWidget *around = widget.parentWidget(); around && around != &window; around = around->parentWidget()) {
        if (const auto *scroll = qobject_cast<const QScrollArea *>(around))
            shown &= QRect(scroll->viewport()->mapTo(&window, QPoint()), scroll->viewport()->size());
    }
    return shown;
}

// A window too small for its content, whose page scrolls inside the window's own scroll, as the
// main window's pages do at large text. Whatever takes the focus, by Tab, Shift+Tab or the
// program, is whole in what the window shows: the text field too, not only its cursor, and the
// page's first control when Tab comes round to it from outside the page.
TEST(FocusedControlInView, EveryControlOfAPageScrolledInsideTheWindowIsWholeInViewOnceFocused)
{
    const FocusedControlInView focusInView;
    auto *column = new QWidget;
    auto *controls = new QVBoxLayout(column);
    QList<QWidget *> focusable;
    for (int index = 0; index < 12; ++index) {
        if (index == 6)
            focusable.append(new QLineEdit(u"A recording's name"_s));
        focusable.append(new QPushButton(u"Control %1"_s.arg(index)));
    }
    for (QWidget *control : focusable)
        controls->addWidget(control);
    auto *page = new QScrollArea;
    page->setWidgetResizable(true);
    page->setFocusPolicy(Qt::NoFocus);
    page->setWidget(column);

    auto *content = new QWidget;
    content->setMinimumSize(260, 420);
    auto *contentLayout = new QVBoxLayout(content);
    // Outside the page: Tab comes round to the page's first control from here, while the page is
    // still scrolled to its last.
    contentLayout->addWidget(new QPushButton(u"Hide Sidebar"_s));
    contentLayout->addSpacing(120);
    contentLayout->addWidget(page, 1);
    WindowContentScroll window(content);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(runUntil([&] { return window.isActiveWindow(); }));

    const auto expectWhollyShown = [&](const char *how) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << how;
        const QRect place(focused->mapTo(&window, QPoint()), focused->size());
        EXPECT_EQ(shownPart(*focused, window), place)
            << how << ": \"" << focused->property("text").toString().toStdString() << "\" at " << place.y() << ", "
            << place.height() << " high, shows " << shownPart(*focused, window).height();
    };
    focusable.constFirst()->setFocus(Qt::TabFocusReason);
    for (qsizetype press = 0; press < 2 * focusable.size(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        expectWhollyShown("Tab");
    }
    for (qsizetype press = 0; press < 2 * focusable.size(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        expectWhollyShown("Shift+Tab");
    }
    focusable.constLast()->setFocus(Qt::OtherFocusReason);
    expectWhollyShown("given by the program");
}

}
