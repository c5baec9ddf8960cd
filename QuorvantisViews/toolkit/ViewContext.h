// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductHelpLinks.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class ApplicationChooser;
class ApplicationIcons;
class DesktopSettings;
class DesktopSettingsOpener;
class FileChooser;
class InstalledApplications;
class LibrarySearchIndexer;
class LocalModelInstaller;
class ProductNoticeAnnouncer;
class ProductSession;
class Scheduler;
class TintedSymbolCache;
class QWidget;
class UrlOpener;

// What every view takes from the window it is in, handed down by the root view (or a test) at
// construction in place of globals. The services are owned by the application shell and outlive
// every view; none of the pointers is null except the notice session.
struct ViewContext {
    // The session whose notices the page headers show; null: headers show no notice area.
    QPointer<ProductSession> noticeSession {};
    // The one announcer every notice area of the views speaks through.
    ProductNoticeAnnouncer *noticeAnnouncer = nullptr;
    // The developer gallery's "--reduce-transparency": materials are drawn opaque as with the
    // desktop's Reduce Transparency.
    bool materialPreviewReduceTransparency = false;
    DesktopSettings *desktopSettings = nullptr;
    UrlOpener *urlOpener = nullptr;
    DesktopSettingsOpener *settingsOpener = nullptr;
    Scheduler *scheduler = nullptr;
    TintedSymbolCache *symbols = nullptr;
    // The installed applications' icons, by application id (the paste history's destinations).
    ApplicationIcons *applicationIcons = nullptr;
    // The installed applications' names and ids (the auto-submit rules).
    InstalledApplications *installedApplications = nullptr;
    // Asks the user for an application (adding an auto-submit rule).
    ApplicationChooser *applicationChooser = nullptr;
    // Asks the user for a file (a speech model or recognizer of their own).
    FileChooser *fileChooser = nullptr;
    // The session's speech-model installer, which the session itself holds only as the product
    // layer's LocalModelInstalling: the settings show its progress and cancel it.
    LocalModelInstaller *modelInstaller = nullptr;
    // The Library's search index, which the window's root view keeps as the Library arrives; none:
    // the Library page keeps one of its own.
    LibrarySearchIndexer *librarySearch = nullptr;
    // Whether this build ships its own speech recognizer: what the help page and the local model
    // section say of it, and whether they offer to go back to it.
    bool includesLocalRuntime = false;
    // The help page's support address and repository page.
    ProductHelpLinks helpLinks {};
    // The recording shortcut's settings at the top of the Keyboard shortcuts pane, made for the
    // session by the shell; none: the pane lists the menu's key combinations only.
    std::function<QWidget *(ProductSession &)> recordingShortcutSettings {};

    // This context with the material preview flag set to `reduceTransparency`.
    ViewContext productMaterialPreview(bool reduceTransparency) const;

    // Whether materials are drawn as the opaque window background: the desktop asks for it, or the
    // preview does.
    bool reducesTransparency() const;

    // The names of the services above that are missing (null), in their order; none in a context
    // every view can use. The notice session and the shortcut settings may be left out.
    QStringList missingServices() const;
};
