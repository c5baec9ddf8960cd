// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudBrowserSession.h"
#include "CloudConnectionController.h"

#include <QUrl>

#include <functional>

// The in-app sign-in's browser session on the desktop, which has no authentication sheet of its
// own: the authorization page opens in the default browser, and the first URL the application is
// asked to open while the session runs that answers the sign-in's request is its answer. Any other
// page can open a URL of the application's scheme too: such a URL is left aside and the session
// keeps waiting.
class DesktopBrowserSession final : public CloudBrowserSession {
public:
    DesktopBrowserSession(QUrl authorizationURL, std::function<bool(const QUrl &)> answersRequest,
                          CloudConnectionController::BrowserCompletion completion,
                          std::function<bool(const QUrl &)> openExternalBrowser);

    // Opens the authorization page; runs when the browser opened.
    bool start() override;
    // Stops listening; the completion is not called.
    void cancel() override;

    // Takes `url` as the answer when the session runs and `url` answers the request; the session
    // has then ended.
    bool offer(const QUrl &url);

private:
    QUrl m_authorizationURL;
    std::function<bool(const QUrl &)> m_answersRequest;
    CloudConnectionController::BrowserCompletion m_completion;
    std::function<bool(const QUrl &)> m_openExternalBrowser;
    bool m_running = false;
};
