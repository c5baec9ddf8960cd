// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpAnswer.h"

// Builds answers and edits their fields: json appends the caller's fields even when a name
// repeats, while setHeader removes every match before appending one.
HttpAnswer HttpAnswer::json(int status, const QByteArray &body, const Headers &headers)
{
    HttpAnswer answer{status, {{"Content-Type", "application/json"}}, body};
    answer.headers += headers;
    return answer;
}

void HttpAnswer::setHeader(const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&name](const auto &field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}
