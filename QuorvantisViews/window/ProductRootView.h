// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RootPageSelection.h"

#include <QuorvantisProduct/model/ProductPage.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class NoticeToast;
class ProductNoticeArea;
class ProductSession;
class ProductSidebar;
class ProfileOverlay;
class TranscriptPage;
struct RecordingItem;

// The whole content of the main window: the 220 px sidebar and its hairline beside the page area
// while the session shows the sidebar, the page the session's `page` names (RootPageSelection)
// under its notice area, the profile menu over the window while it is presented and the sidebar
// shows, and the notice toast at the bottom, on the content background, never smaller than
// 800 × 520. A page is built when it becomes the selected one and dropped when left, so its own
// state starts fresh on return; the session's changes within a page refresh it in place. After
// the first, a page is made on the main loop's turn after the change, apart from the window's
// other refreshes, and shown on the turn after that. When the
// page changes while the keyboard is in the window, or the keyboard was in the page that goes, the
// focus moves to the new page's first control; also while the window is hidden or inactive, whose
// focus it takes when it is shown.
//
// It hands its pages a ViewContext whose notice session is the session, and keeps the sidebar's
// settings search text for as long as it lives. Its only writes to the session close the profile
// menu (a page change, the sidebar hidden, a click outside the card, Escape in it) and clear the
// notice after its two seconds. Main thread only.
class ProductRootView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 800;
    static constexpr int minimumHeight = 520;
    static constexpr int noticeTopPadding = 12;
    static constexpr int toastInset = 18;
    static constexpr qreal dividerWidth = 0.5;

    ProductRootView(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);
    ~ProductRootView() override;

    const QString &settingsSearch() const { return m_settingsSearch; }
    const RootPageSelection &selection() const { return m_selection; }
    ProductSidebar &sidebar() const { return *m_sidebar; }
    // Where the pages go: the whole width beside the sidebar's hairline, or the window's without it.
    QWidget &pageArea() const { return *m_pageArea; }
    // The shown page below its notice area.
    QWidget &page() const { return *m_content; }
    // The notice area above the page; null for pages that show their notices themselves.
    ProductNoticeArea *noticeArea() const { return m_noticeArea; }
    // Null while the profile menu is closed.
    ProfileOverlay *profileOverlay() const { return m_overlay; }
    NoticeToast &toast() const { return *m_toast; }

    // Gives the keyboard to the shown page's first control (the Library's first recording), or to
    // the control Tab reaches after the page when it has none; in a window not shown yet, once it
    // is. The window does so itself after a move to another page.
    void focusPage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void customEvent(QEvent *event) override;

private:
    enum class PageBuild { now, nextTurns };
    // A page made and not shown yet: its content under its notice area, if any.
    struct NewPage {
        RootPageSelection selection;
        std::unique_ptr<QWidget> stack;
        QWidget *content;
        ProductNoticeArea *noticeArea;
    };

    void refresh();
    // Shows the page the session is on: the shown one brought up to date, or a new one built now
    // or over the next turns of the main loop (buildPageStep).
    void refreshPage(PageBuild build);
    // A transcript page shown for the session's recording takes the Library's newer copy of it.
    void refreshTranscript(const std::optional<RecordingItem> &recording);
    void postPageBuildStep();
    // One step toward the session's page: make it, or show the one made on the turn before.
    void buildPageStep();
    // The selection of the session's page, and its recording for a transcript page.
    std::pair<RootPageSelection, std::optional<RecordingItem>> sessionPage() const;
    NewPage makePage(const RootPageSelection &selection, const std::optional<RecordingItem> &recording);
    void showPage(NewPage page);
    QWidget *makeContent(const RootPageSelection &selection, const std::optional<RecordingItem> &recording);
    // focusPage() past the page `leaving`, which still holds the focus and goes after.
    void focusPage(const QWidget *leaving);

    void presentProfile(bool presented);
    void observePage(const ProductPage &page);
    void observeSidebar(bool visible);
    void placeToast();

    ProductSession &m_session;
    ViewContext m_context;
    QString m_settingsSearch;
    ProductSidebar *m_sidebar;
    QWidget *m_pageArea;
    QWidget *m_pageStack = nullptr;
    QWidget *m_content = nullptr;
    ProductNoticeArea *m_noticeArea = nullptr;
    QPointer<TranscriptPage> m_transcript;
    RootPageSelection m_selection;
    ProductPage m_builtPage = ProductPage::recorder;
    // A build step is posted; the page it made, once made (dropped by the next step when the
    // session is back on the shown page).
    bool m_pageBuildPending = false;
    std::optional<NewPage> m_newPage;
    ProfileOverlay *m_overlay = nullptr;
    QPointer<QWidget> m_focusBeforeProfile;
    NoticeToast *m_toast;
    // The values the change handlers saw last: the session announces equal values too.
    ProductPage m_lastPage;
    bool m_lastSidebarVisible;
};
