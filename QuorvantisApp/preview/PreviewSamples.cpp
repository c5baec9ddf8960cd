// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreviewSamples.h"

#include <QUuid>

namespace PreviewSamples {
namespace {
// Builds the preview's sample recordings and paste receipts from literal UTF-16 text. Two helpers
// turn each compact row into a full model value, taking its age in seconds and subtracting it from
// the caller's time. Both public lists are written newest first, and nothing is kept between
// calls. Recording identifiers are fixed, because receipts here and the named window states refer
// to them.
struct Segment {
    double start;
    const char16_t *text;
};

// The text pointers must be null-terminated, as fromUtf16() is given no length. An age of 1'800
// puts the recording 30 minutes before `now`; a negative one would put it in the future.
RecordingItem recording(const QDateTime &now, const char16_t *id, const char16_t *title, qint64 secondsAgo,
                        double duration, std::initializer_list<Segment> segments)
{
    RecordingItem item {
        .id = QString::fromUtf16(id),
        .title = QString::fromUtf16(title),
        .createdAt = ReferenceDate::fromDateTime(now.addSecs(-secondsAgo)),
        .duration = duration,
        .segments = {},
        .isSaved = true,
    };
    // Segments keep the order of the row, so rows list them by rising start, such as 0, 38 and 106
    // within a duration of 154.
    for (const Segment &segment : segments)
        item.segments.append({ QUuid::createUuid(), segment.start, QString::fromUtf16(segment.text) });
    return item;
}

// A missing recordingID means the receipt points to no Library entry, and a missing
// bundleIdentifier that the destination application has none on record.
PasteReceipt receipt(const QDateTime &now, qint64 secondsAgo, std::optional<QString> recordingID,
                     const char16_t *destination, std::optional<QString> bundleIdentifier, const char16_t *context,
                     const char16_t *text, PasteDelivery delivery)
{
    // The identifier is a new UUID in upper case without braces, the same form the preview driver
    // gives a recording it saves.
    return {
        .id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        .recordingID = std::move(recordingID),
        .destination = QString::fromUtf16(destination),
        .bundleIdentifier = std::move(bundleIdentifier),
        .context = QString::fromUtf16(context),
        .text = QString::fromUtf16(text),
        .createdAt = ReferenceDate::fromDateTime(now.addSecs(-secondsAgo)),
        .delivery = delivery,
    };
}
} // namespace

QList<RecordingItem> recordings(const QDateTime &now)
{
    // Ages run from 30 minutes to 25 hours (90'000 s), so the list spans more than one calendar
    // day. Changing "preview-feedback" would break the window states that open or rename that
    // recording.
    return {
        recording(now, u"preview-feedback", u"Product feedback", 1'800, 154,
                  { { 0, u"Overall, people like the new onboarding flow, but there's confusion around the final step." },
                    { 38, u"Let’s simplify the confirmation screen and make the next action clear. Recording should "
                          u"stay available in the menu bar so people can capture an idea without leaving their work." },
                    { 106, u"I’ll gather the remaining feedback and share a short summary tomorrow." } }),
        recording(now, u"preview-morning", u"Morning notes", 3'600, 72,
                  { { 0, u"Today I want to focus on planning the roadmap and aligning the next steps." } }),
        recording(now, u"preview-website", u"Website ideas", 7'200, 48,
                  { { 0, u"I’ve been thinking about ways to make the website more engaging." } }),
        recording(now, u"preview-meeting", u"Meeting recap", 86'400, 485,
                  { { 0, u"Here’s a quick recap of what we covered in today’s team meeting." } }),
        recording(now, u"preview-weekend", u"Weekend plans", 90'000, 32,
                  { { 0, u"Let’s plan a hike, check out that new café, and maybe see a movie." } }),
    };
}

QList<PasteReceipt> receipts(const QDateTime &now)
{
    const QString notes = QStringLiteral("org.gnome.Notes");
    // The recording identifiers used here must exist in recordings(). The rows mix confirmed,
    // attempted and failed deliveries, with and without a recording or bundle identifier.
    return {
        receipt(now, 0, QStringLiteral("preview-website"), u"Notes", notes, u"Website ideas",
                u"Keep the first version simple.", PasteDelivery::confirmed),
        receipt(now, 120, std::nullopt, u"Slack", std::nullopt, u"#design", u"Make the next action clear.",
                PasteDelivery::confirmed),
        receipt(now, 720, std::nullopt, u"Mail", QStringLiteral("org.gnome.Evolution"), u"Draft",
                u"Here is the recap from our meeting.", PasteDelivery::confirmed),
        receipt(now, 960, QStringLiteral("preview-feedback"), u"Chrome", std::nullopt, u"Document",
                u"I will share a short summary tomorrow.", PasteDelivery::attempted),
        receipt(now, 86'400, QStringLiteral("preview-morning"), u"Notes", notes, u"Morning notes",
                u"Focus on the recording flow first.", PasteDelivery::failed),
    };
}
} // namespace PreviewSamples
