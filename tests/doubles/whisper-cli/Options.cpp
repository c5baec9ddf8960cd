// SPDX-License-Identifier: GPL-3.0-or-later
#include "Options.h"

#include <QFile>
#include <QSet>

#include <map>

namespace {

// Turns the command line into an Options value or refuses it whole. parseOptions walks the
// arguments once, sorting each into a set of bare flags or a map from option to value, and fills
// the named fields after the walk. An accepted option without a field of its own, such as
// --threads, shows up in the recorded argument list alone.
const QSet<QString> kFlags = {QStringLiteral("--output-txt"), QStringLiteral("--no-timestamps"),
                              QStringLiteral("--no-prints"), QStringLiteral("--no-gpu"),
                              QStringLiteral("--quorvantis-step-v1")};
const QSet<QString> kValued = {QStringLiteral("--model"),       QStringLiteral("--file"),
                               QStringLiteral("--language"),    QStringLiteral("--threads"),
                               QStringLiteral("--output-file"), QStringLiteral("--speech-gate-model"),
                               QStringLiteral("--quorvantis-step-request")};

} // namespace

std::optional<Options> parseOptions(int argc, char *argv[])
{
    Options options;
    std::map<QString, QString> values;
    QSet<QString> flags;
    for (int index = 1; index < argc; ++index) {
        const QString argument = QFile::decodeName(argv[index]);
        options.arguments.append(argument);
        if (kFlags.contains(argument)) {
            flags.insert(argument);
        } else if (kValued.contains(argument) && index + 1 < argc && !values.contains(argument)) {
            // The value is taken unread, so "--model --file" makes "--file" the model. An option
            // in last place has no value left and is refused above.
            values[argument] = QFile::decodeName(argv[++index]);
            options.arguments.append(values[argument]);
        } else {
            return std::nullopt;
        }
    }
    // Looking up an absent option yields an empty string, so absent and empty values are refused
    // alike below.
    options.model = values[QStringLiteral("--model")];
    options.file = values[QStringLiteral("--file")];
    options.outputBase = values[QStringLiteral("--output-file")];
    options.language = values[QStringLiteral("--language")];
    options.request = values[QStringLiteral("--quorvantis-step-request")];
    options.outputText = flags.contains(QStringLiteral("--output-txt"));
    options.stepMode = flags.contains(QStringLiteral("--quorvantis-step-v1"));
    // The last comparison is true for step mode without a request and for a request without step
    // mode.
    if (options.model.isEmpty() || options.file.isEmpty() || options.outputBase.isEmpty()
        || options.stepMode == options.request.isEmpty())
        return std::nullopt;
    return options;
}
