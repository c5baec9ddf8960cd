// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/AppAppearance.h>

#include <qcorotask.h>

#include <QSize>
#include <QString>

#include <chrono>

class QPixmap;
class Scheduler;
class QWidget;

// How the self-check's galleries put a window out of sight and its picture into a file.

// Shows `window` without mapping it (Qt::WA_DontShowOnScreen), its frame `size` placed 10,000 px
// left of and below every screen.
void showOffScreen(QWidget &window, const QSize &size);

// Runs the layout requests pending for `window` and its descendants, then its own layout.
void layOutWindow(QWidget &window);

// Writes `image` as PNG to `fileName` in `folder`, replacing a file of that name. Throws
// ProductError(`failure`) when there is nothing to encode, FileError when writing fails.
void writeGalleryImage(const QString &folder, const QString &fileName, const QPixmap &image, const QString &failure);

// How long a gallery's window settles (layout, painting, the session's changes) before it is
// measured.
inline constexpr std::chrono::milliseconds kGallerySettleTime { 120 };

// One state of the full gallery: `content` in a borderless GalleryRoot window of `size` in
// `appearance`, off screen; after kGallerySettleTime on `scheduler` it must be exactly `size` and is written to
// `fileName` in `folder`. Throws ProductError "Unexpected native geometry for <name>." or "Unable
// to render <name>.", or FileError. The window goes with the task.
QCoro::Task<void> captureGalleryState(QWidget *content, QSize size, AppAppearance appearance, QString name,
                                      QString folder, QString fileName, Scheduler &scheduler);
