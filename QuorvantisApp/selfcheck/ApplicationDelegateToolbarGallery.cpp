// SPDX-License-Identifier: GPL-3.0-or-later
// The UI self-check's toolbar gallery: the main window itself through the toolbar states, with
// the toolbar's geometry checked in each, after the check that every part of the window and the
// compact panel follows the appearance preference.
#include "GalleryCapture.h"
#include "GalleryOptions.h"
#include "GalleryRoot.h"
#include "NativeAppearanceCheck.h"
#include "ToolbarGeometryCheck.h"

#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisApp/window/CompactRecordingPanel.h>
#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/model/ProductError.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/recorder/CompactRecordingView.h>
#include <QuorvantisViews/toolbar/ProductToolbarActions.h>
#include <QuorvantisViews/window/ProductRootView.h>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>

#include <array>
#include <cstdio>

using namespace std::chrono_literals;

namespace {
// Runs the real main window through the toolbar states off screen and leaves a numbered PNG for
// each state, plus a geometry.json of the measured rectangles. captureToolbarGallery first gives
// the window its gallery content and shows it, then awaits verifyNativeAppearanceInheritance,
// which reads that same content, the toolbar and the compact panel. After that each state is
// configured, left to settle, laid out, measured, checked and saved, in that order. Both
// coroutines work on the shared session and window, and scope guards hide the window and restore
// the appearance preference even when a check throws.
constexpr auto kAppearanceSettleTime = 80ms;

// The rectangle of `widget` in the coordinates of its ancestor `frame`.
QRectF rectIn(const QWidget &widget, const QWidget &frame)
{
    return QRectF(widget.mapTo(&frame, QPoint(0, 0)), QSizeF(widget.size()));
}
}

// Returns the number of states rendered; the first failed check ends the run with an exception.
// The parameters are taken by value because the coroutine suspends, and a reference could outlive
// the caller's argument.
QCoro::Task<int> ApplicationDelegate::captureToolbarGallery(QString directory,
                                                             std::shared_ptr<RecordingSessionDriver> driver)
{
    ensureDirectoryKeepingMode(directory);
    const GalleryOptions gallery = GalleryOptions::from(m_arguments);
    const ViewContext context = viewContext().productMaterialPreview(gallery.reduceTransparency);
    // QMainWindow owns its central widget and disposes of the one replaced here, so nothing may
    // hold on to the earlier content.
    m_window->setCentralWidget(new GalleryRoot(new ProductRootView(*m_session, context)));
    const QSize content = m_options.windowContentSize();
    // The toolbar's height is added so that the content keeps its full size: content of 1000x700
    // with a toolbar hint of 40 gives a window of 1000x740. checkToolbarFrame later compares the
    // frame with the content size.
    showOffScreen(*m_window, QSize(content.width(), content.height() + m_toolbar->sizeHint().height()));
    // The guard runs when the coroutine ends or is destroyed, which may be after the window is
    // gone; the QPointer is null by then.
    const QPointer<QMainWindow> window(m_window.get());
    const auto hideWindow = qScopeGuard([window] {
        if (window)
            window->hide();
    });

    auto appearance = verifyNativeAppearanceInheritance();
    co_await std::move(appearance);

    QJsonArray records;
    const QStringList states = gallery.toolbarStates();
    for (qsizetype index = 0; index < states.size(); ++index) {
        const QString name = states.at(index);
        configureState(name, driver);
        auto settling = m_services.scheduler->sleep(kGallerySettleTime);
        co_await std::move(settling);
        // The profile is presented once the state itself has settled and gets a settling time of
        // its own, so this state waits 240 ms instead of 120.
        if (name == u"profile") {
            m_session->setProfilePresented(true);
            auto presenting = m_services.scheduler->sleep(kGallerySettleTime);
            co_await std::move(presenting);
        }

        // In a QMainWindow the central widget's parent is the main window itself, so the toolbar's
        // rectangles can be mapped into the frame and its picture includes the toolbar.
        QWidget *hosted = m_window->centralWidget();
        QWidget *frame = hosted ? hosted->parentWidget() : nullptr;
        if (!frame)
            throw ProductError(QStringLiteral("Native window frame is unavailable."));
        // Must come before the rectangles are read, or they could still be those of an earlier
        // layout.
        layOutWindow(*frame);

        ToolbarGeometry geometry {
            .state = name,
            .expectedActionsWidth = double(ProductToolbarActions::width(*m_session)),
            .frame = QRectF(frame->rect()),
            .sidebarVisible = m_session->isSidebarVisible(),
        };
        // Without the actions widget actionsSize stays empty, which checkToolbarGeometry reports
        // as a size of 0x0.
        if (const QWidget *actions = m_toolbar ? m_toolbar->findChild<QWidget *>(actionsItemID) : nullptr) {
            geometry.actionsSize = QSizeF(actions->size());
            geometry.actions = rectIn(*actions, *frame);
        }
        // The title is measured on the transcript page alone; elsewhere it stays unset and the
        // record has no title values.
        if (const QLabel *title = recordingTitle(); title && m_session->page().value() == ProductPage::transcript) {
            geometry.title = rectIn(*title, *frame);
            geometry.titleSummary = titleParentSummary(*title);
        }
        records.append(checkToolbarGeometry(geometry));

        const QPixmap image = frame->grab();
        // Checked before the picture is written, so a state that fails here writes no image.
        checkToolbarFrame(QSizeF(frame->size()), content, !image.isNull());
        writeGalleryImage(directory, GalleryOptions::imageName(index, name), image,
                          QStringLiteral("Unable to render toolbar."));
    }
    // Reached when every state has passed. The records keep the order of the states, so the first
    // one belongs to the image numbered 01.
    writeAtomically(QDir(directory).filePath(QStringLiteral("geometry.json")),
                    QJsonDocument(records).toJson(QJsonDocument::Indented));
    co_return int(states.size());
}

// Puts the session through a series of appearances, waits after each one and has
// NativeAppearanceCheck compare the widgets with it. The first divergence throws and skips the
// remaining steps.
QCoro::Task<void> ApplicationDelegate::verifyNativeAppearanceInheritance()
{
    const AppAppearance starting = m_session->preferences().appearance;
    // Taken before the first change, as the reference each step is compared with: a preference
    // must not alter the application's own palette.
    const qint64 applicationPalette = QApplication::palette().cacheKey();
    CompactRecordingPanel &compact = compactPanel();
    ProductSession *session = m_session.get();
    // The steps end on System, so without this a starting preference of dark would be lost. The
    // session is captured as a plain pointer and has to outlive the coroutine.
    const auto restore = qScopeGuard([session, starting] {
        session->updatePreferences([starting](ProductPreferences &preferences) { preferences.appearance = starting; });
    });

    // System follows both dark and light, so a theme that lingers on a window after the preference
    // is withdrawn shows up as a divergence.
    const std::array<AppAppearance, 5> steps { starting, AppAppearance::dark, AppAppearance::system,
                                               AppAppearance::light, AppAppearance::system };
    for (std::size_t step = 0; step < steps.size(); ++step) {
        const AppAppearance appearance = steps.at(step);
        // The first step changes nothing and checks the windows as they already stand.
        if (step > 0)
            session->updatePreferences([appearance](ProductPreferences &preferences) { preferences.appearance = appearance; });
        auto settling = m_services.scheduler->sleep(kAppearanceSettleTime);
        co_await std::move(settling);

        QWidget *hosted = m_window->centralWidget();
        QWidget *actions = m_toolbar ? m_toolbar->findChild<QWidget *>(actionsItemID) : nullptr;
        // Widgets that were not found go in as null pointers; verify() reports them before it
        // reads any palette.
        const NativeAppearanceCheck check {
            .step = appearance,
            .subjects = { { QStringLiteral("window"), m_window.get() },
                          { QStringLiteral("frame"), hosted ? hosted->parentWidget() : nullptr },
                          { QStringLiteral("content"), hosted },
                          { QStringLiteral("sidebar"), m_sidebarButton },
                          { QStringLiteral("actions"), actions },
                          { QStringLiteral("compact"), &compact },
                          { QStringLiteral("compact-content"), compact.findChild<CompactRecordingView *>() } },
            .windows = { m_window.get(), &compact },
            .startingApplicationPalette = applicationPalette,
        };
        check.verify();
    }
    std::fputs("NATIVE_APPEARANCE_PASS: main toolbar, compact panel, explicit themes and System inheritance\n", stdout);
    // Standard output may be buffered when it is not a terminal, so the line is pushed out at
    // once.
    std::fflush(stdout);
}
