// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeErrorSanitizer.h"

#include <QRegularExpression>

#include <array>

namespace {
struct RedactionRule {
    QRegularExpression pattern;
    QString replacement;
};

RedactionRule rule(const char *pattern, const char *replacement)
{
    RedactionRule compiled{QRegularExpression(QString::fromLatin1(pattern),
                                              QRegularExpression::UseUnicodePropertiesOption),
                           QString::fromLatin1(replacement)};
    compiled.pattern.optimize();
    return compiled;
}

// Applied in this order, each to the previous one's output: a value an earlier rule redacted may
// match again and is then replaced by the same text.
const std::array<RedactionRule, 11> &rules()
{
    static const std::array<RedactionRule, 11> compiled = {
        // Whole sk-/sess- API tokens.
        rule(R"re((?i)\b(?:sk|sess)-[A-Za-z0-9_-]{8,}\b)re", "[REDACTED]"),
        // The credential after "Bearer".
        rule(R"re((?i)(\bBearer\s+)[^\s,;]+)re", "\\1[REDACTED]"),
        // Basic and Digest Authorization headers.
        rule(R"re((?i)(\bAuthorization\s*:\s*(?:Basic|Digest)\s+)[^;\n]+)re", "\\1[REDACTED]"),
        // Environment-style assignments, e.g. OPENAI_API_KEY=value.
        rule(R"re((?i)(\b[A-Z0-9_]*(?:(?:API|SECRET|PRIVATE)[_-]?KEY|SECRET[_-]?ACCESS[_-]?KEY|ACCESS[_-]?TOKEN|AUTH[_-]?TOKEN|CLIENT[_-]?(?:SECRET|PASSWORD)|PASSWORD|PASSCODE|SECRET|PRIVATE)\s*=\s*)(?:"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|[^,;\n}]+))re",
             "\\1[REDACTED]"),
        // Fields of JSON-like objects.
        rule(R"re((?i)((?:[{,]\s*)"?(?:(?:api|secret|private)[_-]?key|access[_-]?token|auth[_-]?token|client[_-]?(?:secret|password)|password|passcode|token|secret|private)"?\s*:\s*)(?:"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|[^\s,;}]+))re",
             "\\1[REDACTED]"),
        // Query parameters.
        rule(R"re((?i)((?:[?&]|\b)(?:(?:api|secret|private)[_-]?key|access[_-]?token|auth[_-]?token|client[_-]?(?:secret|password)|password|passcode|token|secret|private)=)(?:"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|[^&\s,;]+))re",
             "\\1[REDACTED]"),
        // Labels in prose, e.g. "password: value"; no word boundary is needed before the label.
        rule(R"re((?i)((?:api\s+key(?:\s+provided)?|client\s+(?:secret|password)|password|passcode|private\s+key|secret(?:\s+key)?)\s*[:=]\s*)(?:"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|[^,;\n}]+))re",
             "\\1[REDACTED]"),
        // A bare "private" key at the very start of the text or after a delimiter.
        rule(R"re((?i)((?:^|[;,{\n])\s*)(private\s*[:=]\s*)(?:"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|[^,;\n}]+))re",
             "\\1\\2[REDACTED]"),
        // Refresh tokens and PKCE verifiers of the hosted sign-in as JSON fields.
        rule(R"re((?i)("?\b(?:refresh[_-]?token|code[_-]?verifier)"?\s*:\s*)(?:"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|[^\s,;}]+))re",
             "\\1[REDACTED]"),
        // The same as form and query parameters; a grant type named after them is a value and stays.
        rule(R"re((?i)((?:[?&]|\b)(?:refresh[_-]?token|code[_-]?verifier)=)[^&\s,;#]+)re", "\\1[REDACTED]"),
        // Authorization codes in URLs: "code" only as a query parameter, so that a diagnostic line
        // such as "code=NO_SPEECH ready=true" still reads.
        rule(R"re((?i)([?&]code=)[^&\s,;#]+)re", "\\1[REDACTED]"),
    };
    return compiled;
}
}

QString NativeErrorSanitizer::sanitize(const QString &text)
{
    QString redacted = text;
    for (const RedactionRule &rule : rules()) {
        if (rule.pattern.isValid())
            redacted.replace(rule.pattern, rule.replacement);
    }
    return redacted;
}
