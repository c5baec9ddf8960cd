// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/QuorvantisControlIntegration/ControlRouterFixture.h>

#include <QuorvantisProduct/model/ProductIdentity.h>

namespace {

// Checks the operations that read without changing anything: status, the recording and paste
// listings, a single recording, the preferences and the provider catalog. Data enters through
// driver events or session setters, and the tests then compare what the router reports. Two rules
// run through them: private text is left out unless the caller asks for it, and an unknown or
// mistyped parameter is refused instead of ignored. recordings() builds the Library and idsIn()
// reads the ids back from a page.
const ControlFailure unsupportedParameter("invalid_parameters", "An unsupported parameter was provided.");

// Gives ids r0, r1 and so on, with a second argument that falls as the index grows: a count of 3
// uses 1000, 999 and 998. The paging test relies on this order, expecting r0 first and r25 at
// offset 25.
QList<RecordingItem> recordings(int count)
{
    QList<RecordingItem> list;
    for (int index = 0; index < count; ++index) {
        RecordingItem item = recordingItem(QString("r%1").arg(index), 1000 - index);
        // Each recording gets a segment so that tests can tell a summary, which omits segments,
        // from a whole record.
        item.segments = { TranscriptSegment { .id = QUuid::createUuid(), .start = 0, .text = "words" } };
        list.append(item);
    }
    return list;
}

QStringList idsIn(const ControlValue::Object &page)
{
    QStringList ids;
    // Kept in a local because the loop refers to the array inside it; a temporary made in the
    // range expression need not live as long as the loop.
    const ControlValue items = page.value("items");
    for (const ControlValue &item : *items.array())
        ids.append(*item.object()->value("id").string());
    return ids;
}

}

TEST(ReadOperationsTest, StatusDescribesTheSession)
{
    ControlRouterFixture fixture;
    fixture.driver->sendEvent(DriverEvent::library(recordings(3)));
    // The snapshot supplies phase, elapsed time, live text and detail, while the recording count
    // of 3 below comes from the Library event before it.
    fixture.driver->sendEvent(DriverEvent::snapshot(SessionSnapshot {
        .phase = RecordingPhase::recording, .elapsed = 2.5, .liveText = "hello", .statusDetail = QString("Listening") }));
    fixture.session->setErrorMessage(QString("Something failed."));

    const ControlValue::Object status = fixture.result("status");
    EXPECT_EQ(status.value("app"), ControlValue(ProductIdentity::displayName()));
    EXPECT_EQ(status.value("bundleIdentifier"), ControlValue(ProductIdentity::bundleIdentifier()));
    EXPECT_EQ(status.value("phase"), ControlValue("recording"));
    EXPECT_EQ(status.value("elapsed"), ControlValue(2.5));
    EXPECT_EQ(status.value("mode"), ControlValue("local"));
    EXPECT_EQ(status.value("microphone"), ControlValue("System microphone"));
    EXPECT_EQ(status.value("isCompact"), ControlValue(false));
    EXPECT_EQ(status.value("recordingCount"), ControlValue(3));
    EXPECT_EQ(status.value("pasteCount"), ControlValue(0));
    EXPECT_EQ(status.value("isSigningIn"), ControlValue(false));
    EXPECT_EQ(status.value("isAccountTransitioning"), ControlValue(false));
    EXPECT_EQ(status.value("error"), ControlValue("Something failed."));
    EXPECT_EQ(status.value("detail"), ControlValue("Listening"));
    EXPECT_EQ(status.value("refresh").object()->value("state"), ControlValue("idle"));
    EXPECT_EQ(status.value("mutation").object()->value("state"), ControlValue("idle"));
    EXPECT_EQ(status.value("transcriptionRetry").object()->value("state"), ControlValue("idle"));
    EXPECT_EQ(status.value("authentication"), ControlValue(ControlValue::Object { { "phase", "idle" } }));
    // Live text is what the user is saying, so status leaves the key out until includeLiveText is
    // true.
    EXPECT_FALSE(status.contains("liveText"));
    EXPECT_EQ(fixture.result("status", { { "includeLiveText", true } }).value("liveText"), ControlValue("hello"));

    // Replacing the hook changes what the next status reports: the idle phase seen above becomes
    // timedOut, spelled "timed_out" in the answer.
    fixture.session->authenticationHandoff = [] {
        return AuthenticationHandoffStatus { .phase = AuthenticationHandoffStatus::Phase::timedOut };
    };
    fixture.session->setErrorMessage(std::nullopt);
    const ControlValue::Object later = fixture.result("status");
    EXPECT_EQ(later.value("authentication"), ControlValue(ControlValue::Object { { "phase", "timed_out" } }));
    // Presence and null are checked separately: once the error is cleared the key stays and its
    // value becomes null.
    EXPECT_TRUE(later.contains("error"));
    EXPECT_TRUE(later.value("error").isNull());

    // A text such as "yes" is not converted to a boolean.
    EXPECT_EQ(fixture.failure("status", { { "includeLiveText", "yes" } }),
        ControlFailure("invalid_parameters", "A boolean is required for includeLiveText."));
    EXPECT_EQ(fixture.failure("status", { { "verbose", true } }), unsupportedParameter);
}

TEST(ReadOperationsTest, ListingsPageTheSessionsLists)
{
    ControlRouterFixture fixture;
    fixture.driver->sendEvent(DriverEvent::library(recordings(30)));
    // With 30 recordings and no parameters the page holds 25 and points to offset 25. From there 5
    // remain and no next offset is given. Offset 28 with limit 1 returns r28 and points to 29. An
    // offset past the end is not an error but gives an empty page, and a limit of 100 fits all 30
    // on one page.
    struct Case {
        ControlValue::Object parameters;
        qsizetype items;
        QString first;
        ControlValue nextOffset;
    } const cases[] = {
        { {}, 25, "r0", 25 },
        { { { "offset", 25 } }, 5, "r25", {} },
        { { { "offset", 28 }, { "limit", 1 } }, 1, "r28", 29 },
        { { { "offset", 1000000 } }, 0, {}, {} },
        { { { "limit", 100 } }, 30, "r0", {} },
    };
    for (const Case &item : cases) {
        const ControlValue::Object page = fixture.result("recordings.list", item.parameters);
        const QStringList ids = idsIn(page);
        EXPECT_EQ(ids.size(), item.items);
        // value(0) returns an empty string for an empty list, which is what the row past the end
        // expects; at(0) would fail there.
        EXPECT_EQ(ids.value(0), item.first);
        // The total counts the whole list, not the page.
        EXPECT_EQ(page.value("total"), ControlValue(30));
        EXPECT_EQ(page.value("nextOffset"), item.nextOffset);
    }
    const ControlValue::Object summary = *fixture.result("recordings.list").value("items").array()->at(0).object();
    EXPECT_FALSE(summary.contains("segments"));
    const ControlValue::Object whole
        = *fixture.result("recordings.list", { { "includeText", true } }).value("items").array()->at(0).object();
    EXPECT_TRUE(whole.contains("segments"));

    const ControlFailure badLimit("invalid_parameters", "An in-range integer is required for limit.");
    // The limits are inclusive: 1 and 100 pass in the table above, 0 and 101 do not. Likewise an
    // offset of 1000000 passes and 1000001 is refused.
    EXPECT_EQ(fixture.failure("recordings.list", { { "limit", 0 } }), badLimit);
    EXPECT_EQ(fixture.failure("recordings.list", { { "limit", 101 } }), badLimit);
    EXPECT_EQ(fixture.failure("recordings.list", { { "offset", 1000001 } }),
        ControlFailure("invalid_parameters", "An in-range integer is required for offset."));
    // An explicit null is refused and not read as the default.
    EXPECT_EQ(fixture.failure("recordings.list", { { "includeText", ControlValue() } }),
        ControlFailure("invalid_parameters", "A boolean is required for includeText."));
    // The id key belongs to recordings.get, and the listing does not take it as a filter.
    EXPECT_EQ(fixture.failure("recordings.list", { { "id", "r1" } }), unsupportedParameter);
}

TEST(ReadOperationsTest, PasteHistoryHidesTextUnlessAskedFor)
{
    ControlRouterFixture fixture;
    PasteReceipt receipt;
    receipt.id = "p1";
    receipt.text = "private words";
    receipt.context = QString("Editor");
    fixture.driver->sendEvent(DriverEvent::pasteHistory({ receipt }));

    const ControlValue::Object page = fixture.result("pasteHistory.list");
    EXPECT_EQ(page.value("total"), ControlValue(1));
    const ControlValue::Object hidden = *page.value("items").array()->at(0).object();
    // The two private fields are hidden differently: text stays as an empty string, while context
    // is missing altogether.
    EXPECT_EQ(hidden.value("text"), ControlValue(""));
    EXPECT_FALSE(hidden.contains("context"));
    const ControlValue::Object shown
        = *fixture.result("pasteHistory.list", { { "includeText", true } }).value("items").array()->at(0).object();
    EXPECT_EQ(shown.value("text"), ControlValue("private words"));
    EXPECT_EQ(shown.value("context"), ControlValue("Editor"));
}

TEST(ReadOperationsTest, GetRecordingFindsTheWholeRecordById)
{
    ControlRouterFixture fixture;
    fixture.driver->sendEvent(DriverEvent::library(recordings(2)));
    const ControlValue::Object recording = fixture.result("recordings.get", { { "id", "r1" } });
    EXPECT_EQ(recording.value("id"), ControlValue("r1"));
    EXPECT_TRUE(recording.contains("segments"));
    // Ids that are not UUIDs are matched by exact letter case, so "R1" does not find "r1".
    EXPECT_EQ(fixture.failure("recordings.get", { { "id", "R1" } }),
        ControlFailure("not_found", "The recording is not in this account's library."));
    EXPECT_EQ(fixture.failure("recordings.get"),
        ControlFailure("invalid_parameters", "A non-empty string is required for id."));
}

TEST(ReadOperationsTest, GetRecordingFindsAUuidInEitherLetterCaseAsTheLibrarySpellsIt)
{
    ControlRouterFixture fixture;
    const QString upper = "CE9C84EE-0000-4000-8000-00000000000A";
    // Another recording stands ahead of the UUID one, so returning the first item would not pass.
    QList<RecordingItem> library = recordings(1);
    library.append(recordingItem(upper, 900));
    fixture.driver->sendEvent(DriverEvent::library(library));
    for (const QString &asked : { upper, upper.toLower() }) {
        SCOPED_TRACE(asked.toStdString());
        // Asked in lower case, the router still answers with the upper-case id the Library holds,
        // so the client receives the stored spelling.
        EXPECT_EQ(fixture.result("recordings.get", { { "id", asked } }).value("id"), ControlValue(upper));
    }
    // This id differs from the stored one in its last digit alone, b instead of a, so relaxing the
    // letter case must not relax the match itself.
    EXPECT_EQ(fixture.failure("recordings.get", { { "id", "ce9c84ee-0000-4000-8000-00000000000b" } }),
        ControlFailure("not_found", "The recording is not in this account's library."));
}

TEST(ReadOperationsTest, PreferencesAndProviders)
{
    ControlRouterFixture fixture;
    const ControlValue::Object preferences = fixture.result("preferences.get");
    // The count is fixed on purpose to the present document: a preference added to or removed from
    // the encoding has to be reflected here.
    EXPECT_EQ(preferences.size(), 22);
    EXPECT_EQ(ControlValue(preferences), ControlValue::encoded(fixture.session->preferences()));

    // Before any catalog is loaded, the catalog and error keys are still part of the answer.
    EXPECT_EQ(fixture.result("providers.list"),
        (ControlValue::Object { { "catalog", {} }, { "loading", false }, { "error", {} } }));
    EXPECT_EQ(fixture.failure("providers.list", { { "force", true } }), unsupportedParameter);
    EXPECT_EQ(fixture.failure("preferences.get", { { "x", 1 } }), unsupportedParameter);
}
