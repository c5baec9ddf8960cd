// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Reading the text a companion run gives back (CLIRunner::run). A failure is text that begins
// with "ERROR:" once trimmed; a transcript comes in a JSON object with "processed_text" and
// "raw_text", possibly among other lines. Pure functions, callable from any thread.
namespace CLIRunner {
// The one-line message to show for a failed run, none when the output is no failure. Credentials
// in it are redacted before anything else; authentication and quota failures read as the fixed
// sentences of the own OpenAI key, or of the companion's hosted API when `serviceAPI` is true.
std::optional<QString> parseError(const QString &output, bool serviceAPI);

// The transcript of a successful run: the object's non-empty "processed_text", else its non-empty
// "raw_text", as they stand; without either, the first trimmed line that is not progress, a
// saved notice, a failure or JSON.
std::optional<QString> parseJSON(const QString &output);

// The object's "raw_text" as it stands, when it holds more than white space.
std::optional<QString> parseRawTranscript(const QString &output);
}
