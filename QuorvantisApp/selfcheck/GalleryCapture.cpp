// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryCapture.h"
#include "GalleryRoot.h"

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisViews/toolkit/WindowAppearance.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLayout>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {
// Shows gallery windows off screen, brings their layout up to date and encodes their pictures as
// PNG files. captureGalleryState joins these steps for one widget in a window of its own:
// appearance and flags first, then showing, settling, layout, grabbing, checking and writing. The
// toolbar gallery uses the same helpers on the main window.
constexpr int kOffScreenDistance = 10000;
}

void showOffScreen(QWidget &window, const QSize &size)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // The extremes let the first screen win both comparisons; with no screen at all the window is
    // placed relative to 0,0.
    int left = screens.isEmpty() ? 0 : std::numeric_limits<int>::max();
    int bottom = screens.isEmpty() ? 0 : std::numeric_limits<int>::min();
    for (const QScreen *screen : screens) {
        const QRect frame = screen->geometry();
        left = std::min(left, frame.left());
        // QRect::bottom() is one less than top plus height, hence the sum.
        bottom = std::max(bottom, frame.top() + frame.height());
    }
    // Has to be set before show(), which would otherwise map the window.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(size);
    // With a leftmost screen edge at -1280 and a lowest edge at 1080, a window 1000 wide goes to x
    // -12280, y 11080.
    window.move(left - size.width() - kOffScreenDistance, bottom + kOffScreenDistance);
    window.show();
}

void layOutWindow(QWidget &window)
{
    // A null receiver delivers the pending layout requests of all objects, nested widgets
    // included.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout *layout = window.layout())
        layout->activate();
}

void writeGalleryImage(const QString &folder, const QString &fileName, const QPixmap &image, const QString &failure)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG") || png.isEmpty())
        throw ProductError(failure);
    writeAtomically(QDir(folder).filePath(fileName), png);
}

QCoro::Task<void> captureGalleryState(QWidget *content, QSize size, AppAppearance appearance, QString name,
                                      QString folder, QString fileName, Scheduler &scheduler)
{
    // The layout makes the window the content's parent, so the content is deleted with it when the
    // coroutine ends, also by an exception.
    GalleryRoot window(content);
    apply(appearance, { &window });
    // Set before showing, since changing the flags hides a visible window.
    window.setWindowFlag(Qt::FramelessWindowHint);
    showOffScreen(window, size);
    auto settling = scheduler.sleep(kGallerySettleTime);
    co_await std::move(settling);

    layOutWindow(window);
    const QPixmap image = window.grab();
    if (window.size() != size || image.isNull())
        throw ProductError(QStringLiteral("Unexpected native geometry for ") + name + u'.');
    writeGalleryImage(folder, fileName, image, QStringLiteral("Unable to render ") + name + u'.');
    window.hide();
}
