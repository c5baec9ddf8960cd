// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionScenario.h"


#include <functional>

using Member = FakeSessionDriver::Member;

struct SessionScenario::Reach {
    QString state;
    std::function<void(SessionScenario &)> steps;
};

namespace {
QString memberName(Member member)
{
    static const QStringList names {
        QStringLiteral("start"), QStringLiteral("pause"), QStringLiteral("resume"), QStringLiteral("stop"),
        QStringLiteral("discard"), QStringLiteral("refresh"), QStringLiteral("rename"),
        QStringLiteral("deleteRecording"), QStringLiteral("deletePasteReceipt"), QStringLiteral("clearPasteHistory"),
        QStringLiteral("playbackURL"), QStringLiteral("retryCaptureSaving"), QStringLiteral("retryTranscription"),
        QStringLiteral("retranscribe"), QStringLiteral("discardCaptureRecovery"),
        QStringLiteral("prepareForApplicationTermination"),
    };
    return names.value(int(member));
}

QString pageName(const ProductPage &page)
{
    static const QStringList names { QStringLiteral("recorder"), QStringLiteral("library"), QStringLiteral("history"),
                                     QStringLiteral("transcript"), QStringLiteral("settings"), QStringLiteral("help") };
    return names.value(int(page.value()));
}

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue();
}
}

SessionScenario::UnknownState::UnknownState(const QString &state)
    : std::invalid_argument("no session scenario is named \"" + state.toStdString() + "\"")
{
}

const QList<SessionScenario::Reach> &SessionScenario::table()
{
    static const QList<Reach> reaches {
        { QStringLiteral("ready"), [](SessionScenario &) {} },
    };
    return reaches;
}

QStringList SessionScenario::states()
{
    QStringList names;
    for (const Reach &reach : table())
        names.append(reach.state);
    return names;
}

SessionScenario::SessionScenario(const QString &state)
    : m_state(state)
{
    const auto found = std::find_if(table().begin(), table().end(), [&](const Reach &reach) { return reach.state == state; });
    if (found == table().end())
        throw UnknownState(state);
    m_session = std::make_unique<ProductSession>(ProductSession::Configuration {
        .driver = m_driver,
        .isPreview = true,
        .scheduler = &m_scheduler,
        .clipboard = m_clipboard,
    });
    found->steps(*this);
    m_scheduler.runPending();
}

SessionScenario::~SessionScenario() = default;

ViewContext SessionScenario::viewContext(DesktopSettings &desktop)
{
    return ViewContext {
        .noticeSession = m_session.get(),
        .desktopSettings = &desktop,
        .urlOpener = &m_urlOpener,
        .settingsOpener = &m_settingsOpener,
        .scheduler = &m_scheduler,
        .symbols = &m_symbols,
    };
}

QJsonObject SessionScenario::publishedState() const
{
    QJsonObject calls;
    for (const FakeSessionDriver::Call &call : m_driver->calls()) {
        const QString name = memberName(call.member);
        calls[name] = calls[name].toInt() + 1;
    }
    return {
        { QStringLiteral("page"), pageName(m_session->page()) },
        { QStringLiteral("settingsPage"), m_session->settingsPage().rawValue() },
        { QStringLiteral("profilePresented"), m_session->profilePresented() },
        { QStringLiteral("errorMessage"), optionalText(m_session->errorMessage()) },
        { QStringLiteral("notice"), optionalText(m_session->notice()) },
        { QStringLiteral("isCompact"), m_session->isCompact() },
        { QStringLiteral("calls"), calls },
    };
}
