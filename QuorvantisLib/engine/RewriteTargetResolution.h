// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where a rewrite stands once its target was brought back: the text to rewrite, or why there is
// none.
class RewriteTargetResolution {
public:
    enum class Kind {
        selection, // the target is in front again and still shows the captured selection
        targetAppMissing, // no running application qualifies as the target
        selectionUnavailable, // the target is not confirmed in front, or its selection is gone or changed
    };

    static RewriteTargetResolution selection(QString text) { return {Kind::selection, std::move(text)}; }
    static RewriteTargetResolution targetAppMissing() { return {Kind::targetAppMissing, {}}; }
    static RewriteTargetResolution selectionUnavailable() { return {Kind::selectionUnavailable, {}}; }

    Kind kind() const { return m_kind; }
    // The text to rewrite; empty unless the kind is `selection`.
    const QString &text() const { return m_text; }

    bool operator==(const RewriteTargetResolution &) const = default;

private:
    RewriteTargetResolution(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    Kind m_kind;
    QString m_text;
};
