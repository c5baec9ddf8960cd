// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopBrowserSession.h"

#include <utility>

// Runs one browser sign-in: start() hands the authorization URL to the external opener, offer()
// passes an answering URL to the completion, and m_running decides whether URLs are still
// accepted.
DesktopBrowserSession::DesktopBrowserSession(QUrl authorizationURL, std::function<bool(const QUrl &)> answersRequest,
                                             CloudConnectionController::BrowserCompletion completion,
                                             std::function<bool(const QUrl &)> openExternalBrowser)
    : m_authorizationURL(std::move(authorizationURL))
    , m_answersRequest(std::move(answersRequest))
    , m_completion(std::move(completion))
    , m_openExternalBrowser(std::move(openExternalBrowser))
{
}

bool DesktopBrowserSession::start()
{
    m_running = m_openExternalBrowser(m_authorizationURL);
    return m_running;
}

void DesktopBrowserSession::cancel()
{
    m_running = false;
}

bool DesktopBrowserSession::offer(const QUrl &url)
{
    if (!m_running || !m_answersRequest(url))
        return false;
    // Cleared before the completion runs, so a URL offered from inside it is turned down.
    m_running = false;
    m_completion(url, nullptr);
    return true;
}
