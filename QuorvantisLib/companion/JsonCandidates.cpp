// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonCandidates.h"

#include <QuorvantisFoundation/WhiteSpace.h>

#include <QJsonDocument>

#include <optional>
#include <vector>

namespace QuorvantisCLI {
namespace {
// Without a budget, an output full of openings that never close costs time that grows with the
// square of its length: each scan runs to the end and the next starts one character further on.
constexpr qint64 kStepsPerCharacter = 64;

// One scan from an opening character: the index of the closing character that balances it, or
// nothing when a closing character does not match or the text ends first.
class BalancedScan {
public:
    explicit BalancedScan(QStringView text, qint64 &stepsLeft) : m_text(text), m_stepsLeft(stepsLeft) {}

    // Nothing also when the budget ran out; exhausted() tells the two apart.
    std::optional<qsizetype> closingOf(qsizetype opening)
    {
        m_expected.clear();
        bool inString = false;
        bool escaped = false;
        for (qsizetype index = opening; index < m_text.size(); ++index) {
            if (--m_stepsLeft < 0)
                return std::nullopt;
            const char16_t character = m_text[index].unicode();
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (character == u'\\')
                    escaped = true;
                else if (character == u'"')
                    inString = false;
                continue;
            }
            switch (character) {
            case u'"':
                inString = true;
                break;
            case u'[':
                m_expected.push_back(u']');
                break;
            case u'{':
                m_expected.push_back(u'}');
                break;
            case u']':
            case u'}':
                if (m_expected.empty() || m_expected.back() != character)
                    return std::nullopt;
                m_expected.pop_back();
                if (m_expected.empty())
                    return index;
                break;
            default:
                break;
            }
        }
        return std::nullopt;
    }

    bool exhausted() const { return m_stepsLeft < 0; }

private:
    QStringView m_text;
    qint64 &m_stepsLeft;
    std::vector<char16_t> m_expected;
};

qsizetype nextOpening(QStringView text, qsizetype from)
{
    for (qsizetype index = from; index < text.size(); ++index) {
        const QChar character = text[index];
        if (character == u'[' || character == u'{')
            return index;
    }
    return -1;
}
}

JsonCandidates jsonCandidates(const QString &output)
{
    const QString text = trimmedOfUnicodeWhiteSpace(output);
    qint64 stepsLeft = kStepsPerCharacter * text.size();
    BalancedScan scan(text, stepsLeft);
    JsonCandidates found;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype opening = nextOpening(text, position);
        if (opening < 0)
            break;
        const std::optional<qsizetype> closing = scan.closingOf(opening);
        if (scan.exhausted()) {
            found.stoppedAtBudget = true;
            break;
        }
        if (!closing) {
            position = opening + 1;
            continue;
        }
        const QString candidate = text.sliced(opening, *closing - opening + 1);
        // The parser accepts only an array or an object at the top level.
        QJsonParseError error {};
        QJsonDocument::fromJson(candidate.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError)
            found.texts.append(candidate);
        position = *closing + 1;
    }
    return found;
}
}
