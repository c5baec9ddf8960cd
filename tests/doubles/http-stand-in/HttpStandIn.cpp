// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpStandIn.h"

#include "AnswerStream.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// The request line and header fields of `head` (which ends with the blank line); no body yet.
HttpStandIn::Request parsedHead(const QByteArray &head)
{
    HttpStandIn::Request parsed;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    // value() gives an empty array for a missing word, so a broken request line yields an empty
    // method or target.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    parsed.method = requestLine.value(0);
    parsed.target = requestLine.value(1);
    const qsizetype queryStart = parsed.target.indexOf('?');
    parsed.path = queryStart < 0 ? parsed.target : parsed.target.left(queryStart);
    if (queryStart >= 0) {
        const QUrlQuery query(QString::fromUtf8(parsed.target.mid(queryStart + 1)));
        for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
            parsed.query.append({name, value});
    }
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const qsizetype colon = lines[index].indexOf(':');
        // Skips lines without a colon or with nothing before it. A repeated field keeps its last
        // value, because insert replaces.
        if (colon > 0)
            parsed.headers.insert(lines[index].left(colon).trimmed().toLower(), lines[index].mid(colon + 1).trimmed());
    }
    parsed.arrival = std::chrono::steady_clock::now();
    return parsed;
}

// What has arrived of one request; complete once the body of Content-Length bytes is in.
struct Incoming {
    QByteArray buffer;
    std::optional<HttpStandIn::Request> request;

    // Runs after each read and parses the head afresh until the body is whole. The arrival time is
    // therefore that of the last body byte read, not of the first byte of the request.
    bool complete()
    {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return false;
        HttpStandIn::Request parsed = parsedHead(buffer.left(headerEnd));
        const qsizetype length = parsed.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's "\r\n\r\n": with a head of 50 bytes and a length of 10, the
        // buffer must hold 64 bytes. A missing or unreadable length counts as 0.
        if (buffer.size() - headerEnd - 4 < length)
            return false;
        parsed.body = buffer.mid(headerEnd + 4, length);
        request = std::move(parsed);
        return true;
    }
};

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// How `answer` goes out with the transport part of `fault`.
AnswerStream::Plan planFor(const HttpAnswer &answer, const HttpFault &fault)
{
    AnswerStream::Plan plan;
    plan.head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonFor(answer.status) + "\r\n";
    for (const auto &[name, value] : answer.headers)
        plan.head += name + ": " + value + "\r\n";
    qint64 bodyBytes = answer.body.size();
    if (fault.generatedChunkedBytes) {
        plan.generatedChunkedBytes = fault.generatedChunkedBytes;
        bodyBytes = *fault.generatedChunkedBytes;
        plan.head += "Transfer-Encoding: chunked\r\n";
    } else {
        plan.body = answer.body;
        // HTTP gives these two statuses no body, so they declare no length.
        if (answer.status != 204 && answer.status != 304)
            plan.head += "Content-Length: " + QByteArray::number(bodyBytes + fault.declaredLengthSkew) + "\r\n";
    }
    // The head has to be whole before the switch below, which measures its drop points from the
    // head's size.
    plan.head += "Connection: close\r\n\r\n";
    switch (fault.drop) {
    case HttpFault::Drop::none: break;
    case HttpFault::Drop::beforeStatus: plan.dropAfter = 0; break;
    case HttpFault::Drop::afterHeaders: plan.dropAfter = plan.head.size(); break;
    // With a head of 120 bytes and a body of 50, the connection closes after 145.
    case HttpFault::Drop::midBody: plan.dropAfter = plan.head.size() + bodyBytes / 2; break;
    }
    plan.trickleBytes = fault.trickleBytes;
    plan.trickleInterval = fault.trickleInterval;
    return plan;
}

} // namespace

QString HttpStandIn::Request::queryValue(const QString &name) const
{
    for (const auto &[itemName, value] : query) {
        if (itemName == name)
            return value;
    }
    return {};
}

// A failed listen is not reported here; isListening tells of it. m_port keeps the number the
// system chose for port 0, so that url and resumeListening still have it once the server is
// closed.
HttpStandIn::HttpStandIn(const QSslConfiguration *tls, quint16 port)
    : m_tls(tls != nullptr)
{
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(*tls);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    m_server->listen(QHostAddress::LocalHost, port);
    m_port = m_server->serverPort();
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // Takes every waiting connection, since several can be queued by the time this runs.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            ++m_connections;
            serve(socket);
        }
    });
}

// The sockets are children of the server, and their destroyed signal runs the functions that lower
// m_stalled. m_server is declared first, so left to itself it would be destroyed last, after the
// members those functions and the observers use.
HttpStandIn::~HttpStandIn()
{
    // The connections go first, while everything they report to is still here.
    m_server.reset();
}

bool HttpStandIn::resumeListening()
{
    return m_server->isListening() || m_server->listen(QHostAddress::LocalHost, m_port);
}

void HttpStandIn::answer(const QByteArray &path, int status, const QByteArray &body, const Headers &headers)
{
    // The key is the whole target, query included, and a later script for the same target replaces
    // this one.
    m_scripted.insert(path, Scripted{HttpAnswer::json(status, body, headers), {}, false, false});
}

void HttpStandIn::answerRaw(const QByteArray &path, const QByteArray &response, bool keepOpen)
{
    // The empty optional is what makes respond send the raw bytes instead of building an answer.
    m_scripted.insert(path, Scripted{std::nullopt, response, false, keepOpen});
}

void HttpStandIn::neverAnswer(const QByteArray &path)
{
    m_scripted.insert(path, Scripted{std::nullopt, {}, true, false});
}

void HttpStandIn::route(const QByteArray &method, const QByteArray &path, Handler handler)
{
    m_routes.insert({method, path}, std::move(handler));
}

void HttpStandIn::routeUnder(const QByteArray &method, const QByteArray &prefix, Handler handler)
{
    m_prefixRoutes.insert({method, prefix}, std::move(handler));
}

void HttpStandIn::upgrade(const QByteArray &path, UpgradeHandler handler)
{
    m_upgrades.insert(path, std::move(handler));
}

void HttpStandIn::observe(std::function<void(const Request &)> observer)
{
    m_observer = std::move(observer);
}

void HttpStandIn::observeAnswers(std::function<void(const Request &, int)> observer)
{
    m_answerObserver = std::move(observer);
}

void HttpStandIn::fault(const QByteArray &method, const QByteArray &path, HttpFault fault, FaultMatch match)
{
    // The count starts at 0 and is raised before it is compared, so the first match is number 1.
    m_faults.append(FaultRule{method, path, std::move(fault), match, 0});
}

QList<HttpStandIn::Request> HttpStandIn::find(const QByteArray &method, const QByteArray &path) const
{
    QList<Request> found;
    std::copy_if(m_requests.cbegin(), m_requests.cend(), std::back_inserter(found),
                 [&](const Request &request) { return request.method == method && request.path == path; });
    return found;
}

QString HttpStandIn::url(const QString &path, const QString &host) const
{
    // The path goes in last, so that a "%20" in it is not taken for a place marker by a later arg
    // call.
    return QStringLiteral("%1://%2:%3%4")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(m_port)
        .arg(path);
}

void HttpStandIn::serve(QTcpSocket *socket)
{
    // Shared with the readyRead handler, which keeps what has arrived from one call to the next.
    auto incoming = std::make_shared<Incoming>();
    // The stand-in's handling of the connection, ended by handing it over to an upgrade.
    auto *reading = new QObject(socket);
    connect(socket, &QTcpSocket::disconnected, reading, [socket] { socket->deleteLater(); });
    connect(socket, &QTcpSocket::readyRead, reading, [this, socket, reading, incoming] {
        // One request is served per connection; bytes that come after it are left unread.
        if (incoming->request)
            return;
        if (incoming->buffer.isEmpty() && !m_upgrades.isEmpty()) {
            // The head is only looked at until it is whole, so that an upgrade is handed on unread.
            const QByteArray unread = socket->peek(socket->bytesAvailable());
            const qsizetype headEnd = unread.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            if (handedOver(socket, reading, unread.left(headEnd)))
                return;
        }
        incoming->buffer += socket->readAll();
        if (!incoming->complete())
            return;
        incoming->request->tls = m_tls;
        arrived(socket, *incoming->request);
    });
}

// Nothing is recorded until the request has proved to be an upgrade with a handler. On false the
// caller reads the same bytes as an ordinary request, and arrived records it then.
bool HttpStandIn::handedOver(QTcpSocket *socket, QObject *reading, const QByteArray &head)
{
    Request request = parsedHead(head);
    const auto handler = m_upgrades.constFind(request.path);
    if (request.method != "GET" || request.headers.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0
        || handler == m_upgrades.cend())
        return false;
    request.tls = m_tls;
    m_requests.append(request);
    if (m_observer)
        m_observer(request);
    // Whatever arrives from here on is no request of the stand-in's.
    QObject::disconnect(socket, &QTcpSocket::readyRead, reading, nullptr);
    const std::optional<HttpAnswer> refusal = (*handler)(socket, request);
    if (m_answerObserver)
        m_answerObserver(request, refusal ? refusal->status : 101);
    if (!refusal) {
        // The connection is the upgrade's now: the stand-in no longer deletes it when it closes.
        QObject::disconnect(socket, nullptr, reading, nullptr);
        // Deleted later and not at once, because this code is running inside a handler connected
        // with that object as its context.
        reading->deleteLater();
        return true;
    }
    // The head has only been peeked at, so it and its blank line are taken out before the refusal
    // goes out. The disconnected handler is still connected here and deletes the socket at the
    // end.
    socket->read(head.size() + 4);
    AnswerStream::start(socket, planFor(*refusal, HttpFault{}), [](qint64) {});
    return true;
}

std::optional<HttpFault> HttpStandIn::takeFault(const Request &request)
{
    // Every rule of this method and path counts the request, whether or not it fires.
    std::optional<HttpFault> fired;
    for (auto rule = m_faults.begin(); rule != m_faults.end();) {
        if (rule->method != request.method || rule->path != request.path) {
            ++rule;
            continue;
        }
        ++rule->matched;
        // Treats 0 as 1. With nth 2, a plain rule lets the first match pass and fires on the
        // second; a sticky one fires on the second, the third and so on.
        const int nth = std::max(rule->match.nth, 1);
        const bool fires = rule->matched == nth || (rule->matched > nth && rule->match.sticky);
        if (fires && !fired) {
            fired = rule->fault;
            if (!rule->match.sticky) {
                // erase returns the rule after the removed one, so the step at the end of the loop
                // must be skipped or that rule would not count this request.
                rule = m_faults.erase(rule);
                continue;
            }
        }
        ++rule;
    }
    return fired;
}

void HttpStandIn::arrived(QTcpSocket *socket, const Request &request)
{
    m_requests.append(request);
    if (m_observer)
        m_observer(request);
    // Looked up after the observer has run, so an observer can still script the answer to this
    // very request. A silent target returns before takeFault, and its requests do not count for
    // fault rules.
    const auto scripted = m_scripted.constFind(request.target);
    if (scripted != m_scripted.cend() && scripted->silent)
        return;
    const HttpFault fault = takeFault(request).value_or(HttpFault{});
    // Holds copies of the request and the fault, as it may run long after this method has
    // returned.
    const auto proceed = [this, socket, request, fault] { respond(socket, request, fault); };
    // The delay comes before the gate: a request is counted as stalled only once its delay is over
    // and the gate is still closed.
    const auto afterDelay = [this, socket, gate = fault.gate, proceed] {
        if (!gate || gate->isOpen()) {
            proceed();
            return;
        }
        ++m_stalled;
        // Both the gate's opening and the socket's end call leave, and only the first may count.
        // Without this shared flag, an answer sent after the gate opened would lower m_stalled a
        // second time when its socket is deleted.
        auto waiting = std::make_shared<bool>(true);
        const auto leave = [this, waiting] {
            const bool wasWaiting = *waiting;
            *waiting = false;
            if (wasWaiting)
                --m_stalled;
            return wasWaiting;
        };
        // With the socket as context, an opening after the client has gone calls nothing. The copy
        // of the fault inside proceed keeps the gate alive while the answer waits.
        connect(gate.get(), &HttpGate::opened, socket, [leave, proceed] {
            if (leave())
                proceed();
        }, Qt::SingleShotConnection);
        connect(socket, &QObject::destroyed, this, leave);
    };
    if (fault.delay > std::chrono::milliseconds::zero())
        QTimer::singleShot(fault.delay, socket, afterDelay);
    else
        afterDelay();
}

HttpAnswer HttpStandIn::answerFor(const Request &request) const
{
    const auto scripted = m_scripted.constFind(request.target);
    if (scripted != m_scripted.cend() && scripted->answer)
        return *scripted->answer;
    const auto route = m_routes.constFind({request.method, request.path});
    if (route != m_routes.cend())
        return (*route)(request);
    const Handler *longest = nullptr;
    // Starts below zero so that an empty prefix, of length 0, can match too.
    qsizetype longestPrefix = -1;
    for (auto prefixRoute = m_prefixRoutes.cbegin(); prefixRoute != m_prefixRoutes.cend(); ++prefixRoute) {
        const auto &[method, prefix] = prefixRoute.key();
        // For "/a/b/c", the prefix "/a/b/" wins over "/a/". Bytes are compared, not path segments,
        // so "/a" also matches "/ab". No tie can occur, as two prefixes of one path with the same
        // length are the same key.
        if (method == request.method && request.path.startsWith(prefix) && prefix.size() > longestPrefix) {
            longest = &prefixRoute.value();
            longestPrefix = prefix.size();
        }
    }
    if (longest)
        return (*longest)(request);
    return HttpAnswer{404, {}, {}};
}

void HttpStandIn::respond(QTcpSocket *socket, const Request &request, const HttpFault &fault)
{
    // Looked up again because the script may have changed during a delay or a stall: the answer is
    // the one in force when it goes out.
    const auto scripted = m_scripted.constFind(request.target);
    AnswerStream::Plan plan;
    int status = 0;
    if (scripted != m_scripted.cend() && !scripted->answer) {
        // The raw bytes travel as the head with an empty body, and the fault's replacement, fields
        // and drop point are not applied to them. The status is the second word, 503 in "HTTP/1.1
        // 503 Busy", or 0 when that is no number.
        plan.head = scripted->raw;
        plan.keepOpen = scripted->keepOpen;
        status = plan.head.split(' ').value(1).toInt();
    } else {
        HttpAnswer answer = fault.replacement ? *fault.replacement : answerFor(request);
        // Set after the replacement is chosen, so the fields land on a replaced answer as well.
        for (const auto &[name, value] : fault.headers)
            answer.setHeader(name, value);
        plan = planFor(answer, fault);
        status = fault.drop == HttpFault::Drop::beforeStatus ? 0 : answer.status;
    }
    if (m_answerObserver)
        m_answerObserver(request, status);
    // Holding this is sound because the destructor deletes the sockets, and the streams under
    // them, before the other members go.
    AnswerStream::start(socket, std::move(plan), [this](qint64 held) {
        m_generatedBytesHeldPeak = std::max(m_generatedBytesHeldPeak, held);
    });
}
