// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteDeliveryPresentation.h"

#include <QuorvantisProduct/model/PasteReceipt.h>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// What the paste history and a receipt's details show, worked out without any widget.

// When a row's paste happened, as seen at `now` on the local calendar of `zone`: "Just now" below a
// minute (a date ahead of `now` too), "N min ago" below an hour, "Yesterday" on the day before,
// else the locale's short time on the same day and its short date and time on any other.
QString pasteTime(const QDateTime &date, const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone(),
                  const QLocale &locale = QLocale());

// The widest texts pasteTime gives in `locale`: its words, and the short time and date of a late
// hour on a late day (two-digit numbers everywhere).
QStringList pasteTimeExamples(const QLocale &locale = QLocale());

// A moment as the locale's short date and time, in `zone`.
QString pasteDateTime(const QDateTime &date, const QTimeZone &zone = QTimeZone::systemTimeZone(),
                      const QLocale &locale = QLocale());

// The symbol standing for a destination without an application icon: "note.text" for "Notes",
// "envelope" for "Mail", exactly as written, and "macwindow" for any other.
QString pasteDestinationSymbol(const QString &destination);

// The application id whose icon a row may show: the receipt's bundle identifier when it is a valid
// one. Receipts of the hosted history carry identifiers from the service, and an id becomes part
// of a file lookup, so any other is not looked up at all.
std::optional<QString> pasteIconId(const PasteReceipt &receipt);

// The destination cell's help: the destination, then " — " and the context when there is one
// (an empty context too).
QString pasteDestinationHelp(const PasteReceipt &receipt);

// The status symbol's accessible name: the title, ". " and the detail.
QString pasteStatusName(const PasteDeliveryPresentation &presentation);

// Whether "Clear history" in the confirmation clears: not during an account change, and only with
// the generation captured when the confirmation was asked for still current.
bool clearsHistory(bool isAccountTransitioning, std::optional<quint64> clearGeneration, quint64 currentGeneration);
