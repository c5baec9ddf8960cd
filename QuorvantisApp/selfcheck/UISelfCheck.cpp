// SPDX-License-Identifier: GPL-3.0-or-later
#include "UISelfCheck.h"

#include "GalleryOptions.h"

#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisFoundation/ErrorDescription.h>
#include <QuorvantisFoundation/Scheduler.h>

#include <QDir>

#include <cstdio>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {
// Waits for the launch to settle, has the delegate capture one of two galleries chosen by the
// arguments, and ends the process by one of two routes. A finished capture prints its pass line
// and asks the delegate to terminate. A std::exception from the options or the capture goes to
// failSelfCheck, which does not return.
constexpr auto kLaunchSettleTime = 300ms;

void failSelfCheck(const QString &description)
{
    std::fputs(qPrintable(QStringLiteral("UI_GALLERY_FAIL: ") + description + u'\n'), stderr);
    // std::_Exit runs no destructors or exit handlers and need not flush streams, so all open
    // output is flushed here first.
    std::fflush(nullptr);
    std::_Exit(1);
}
}

QCoro::Task<void> runUISelfCheck(QStringList arguments, ApplicationDelegate &delegate,
                                 std::shared_ptr<RecordingSessionDriver> driver)
{
    auto settling = delegate.scheduler().sleep(kLaunchSettleTime);
    co_await std::move(settling);

    const GalleryOptions gallery = GalleryOptions::from(arguments);
    const QString directory = QDir(gallery.outputDirectory).absolutePath();
    // Filled by whichever gallery ran; after an exception the process has ended before the print
    // below.
    QString passLine;
    try {
        if (gallery.toolbarGallery) {
            auto capturing = delegate.captureToolbarGallery(directory, driver);
            const int count = co_await std::move(capturing);
            passLine = QStringLiteral("TOOLBAR_GALLERY_PASS: %1 native window states\n").arg(count);
        } else {
            auto capturing = delegate.captureGallery(directory, driver);
            const int count = co_await std::move(capturing);
            passLine = QStringLiteral("UI_GALLERY_PASS: %1 states at explicit native logical geometry; compact 540x46\n")
                           .arg(count);
        }
    } catch (const std::exception &error) {
        failSelfCheck(errorDescription(error));
    }
    std::fputs(qPrintable(passLine), stdout);
    std::fflush(stdout);
    delegate.requestTermination();
}
