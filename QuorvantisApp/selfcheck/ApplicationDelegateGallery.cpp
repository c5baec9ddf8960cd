// SPDX-License-Identifier: GPL-3.0-or-later
// The UI self-check's full gallery: every state in a borderless window of its own at a fixed size.
#include "GalleryCapture.h"
#include "GalleryOptions.h"
#include "GalleryProfileComposition.h"

#include <QuorvantisApp/launch/ApplicationDelegate.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/recorder/CompactRecordingView.h>
#include <QuorvantisViews/window/ProductRootView.h>

QCoro::Task<int> ApplicationDelegate::captureGallery(QString directory, std::shared_ptr<RecordingSessionDriver> driver)
{
    ensureDirectoryKeepingMode(directory);
    const GalleryOptions gallery = GalleryOptions::from(m_arguments);
    ProductSession &session = *m_session;
    if (session.isSidebarVisible() == gallery.collapsedSidebar)
        session.toggleSidebar();

    const ViewContext context = viewContext().productMaterialPreview(gallery.reduceTransparency);
    const QStringList states = gallery.galleryStates();
    for (qsizetype index = 0; index < states.size(); ++index) {
        const QString name = states.at(index);
        configureState(name, driver);
        QWidget *content = nullptr;
        QSize size = m_options.windowContentSize();
        if (name == u"compact") {
            content = new CompactRecordingView(session, context);
            size = CompactRecordingView::barSize;
        } else if (name == u"profile") {
            content = new GalleryProfileComposition(session, context);
        } else {
            content = new ProductRootView(session, context);
        }
        // The profile state brings its own card; the root view's never shows here.
        session.setProfilePresented(false);

        // In the appearance the preference asks for, as the main window would show it.
        auto capturing = captureGalleryState(content, size, session.preferences().appearance, name, directory,
                                             GalleryOptions::imageName(index, name), *m_services.scheduler);
        co_await std::move(capturing);
    }
    co_return int(states.size());
}
