// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <qcorotask.h>

#include <QStringList>

#include <memory>

class ApplicationDelegate;
class RecordingSessionDriver;

// The UI self-check of a "--check-ui" launch: after 0.3 s for the launch to settle, the full
// gallery, or the toolbar gallery with "--toolbar-gallery", into the "--output-dir" folder
// ("build/ui-checks" by default, relative to the working folder). A pass prints
// "UI_GALLERY_PASS: <n> states at explicit native logical geometry; compact 540x46" or
// "TOOLBAR_GALLERY_PASS: <n> native window states" and asks the delegate to terminate; a failure
// writes "UI_GALLERY_FAIL: <description>" to standard error and ends the process at once with
// status 1.
QCoro::Task<void> runUISelfCheck(QStringList arguments, ApplicationDelegate &delegate,
                                 std::shared_ptr<RecordingSessionDriver> driver);
