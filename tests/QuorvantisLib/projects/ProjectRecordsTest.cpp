// SPDX-License-Identifier: GPL-3.0-or-later
// The project records of projects.json: their JSON form, the registration path and the
// post-processing modes.
#include <QuorvantisLib/projects/PostProcessingMode.h>
#include <QuorvantisLib/projects/ProjectSettings.h>

#include <QuorvantisFoundation/Json.h>

#include <gtest/gtest.h>

namespace ProjectRecordsTest {
// Walks allCases() once and collects ids and labels, so the two list comparisons check the order
// of the cases as well as their values. The mode with id "off" carries the label "Raw", so an id
// can't be derived from a label.
TEST(PostProcessingMode, RawValuesLabelsAndOrder)
{
    QStringList ids;
    QStringList labels;
    for (const PostProcessingMode mode : PostProcessingMode::allCases()) {
        ids.append(mode.id());
        labels.append(mode.label());
        EXPECT_EQ(PostProcessingMode::fromRawValue(mode.id()), mode);
    }
    EXPECT_EQ(ids, (QStringList { "off", "auto", "always" }));
    EXPECT_EQ(labels, (QStringList { "Raw", "Auto", "Always" }));
    // "Auto" is a label and the id is "auto": the lookup respects letter case, and neither a label
    // nor an empty string falls back to a default mode.
    EXPECT_EQ(PostProcessingMode::fromRawValue(QStringLiteral("Auto")), std::nullopt);
    EXPECT_EQ(PostProcessingMode::fromRawValue(QString()), std::nullopt);
}

// Each case gives the two optional paths; a path that is blank after trimming counts as absent,
// and with none left the address is built from the project's id.
TEST(RecProject, RegistrationPathPrefersTheCanonicalPathThenThePath)
{
    struct Case {
        const char *name;
        std::optional<QString> path;
        std::optional<QString> canonicalPath;
        QString registrationPath;
    };
    // Paths are trimmed but the id is not: " /canonical \n" gives "/canonical", while the id " id
    // " keeps both its spaces inside the address.
    const Case cases[] = {
        { "canonical path, trimmed", QStringLiteral("/local"), QStringLiteral(" /canonical \n"), QStringLiteral("/canonical") },
        { "canonical path of spaces", QStringLiteral(" /local "), QStringLiteral("  "), QStringLiteral("/local") },
        { "no paths", std::nullopt, std::nullopt, QStringLiteral("quorvantis-app://projects/ id ") },
        { "a path of spaces", QStringLiteral(" "), std::nullopt, QStringLiteral("quorvantis-app://projects/ id ") },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const RecProject project { .id = QStringLiteral(" id "), .name = QStringLiteral("n"), .path = testCase.path,
                                   .canonicalPath = testCase.canonicalPath };
        EXPECT_EQ(project.registrationPath(), testCase.registrationPath);
    }
}

TEST(ProjectSettings, WritesOnlyPresentValuesAndKeepsAnUnknownMode)
{
    // The null path and the absent activeProjectId must both decode to no value, and the mode is
    // one that PostProcessingMode doesn't have.
    const QByteArray stored
        = R"({"globalSystemPrompt":"g","postProcessingMode":"sometimes","projects":[{"id":"a","name":"A","path":null,"appBundleIds":["x.y"],"color":"#fff"}]})";
    const ProjectSettings settings = ProjectSettings::decode(stored);
    EXPECT_EQ(settings.postProcessingMode, QStringLiteral("sometimes"));
    ASSERT_EQ(settings.projects.size(), 1);
    EXPECT_EQ(settings.projects[0],
              (RecProject { .id = QStringLiteral("a"), .name = QStringLiteral("A"), .appBundleIds = QStringList { "x.y" },
                            .color = QStringLiteral("#fff") }));
    // The null path is dropped instead of being written back, and the keys come out in
    // alphabetical order, so "id" and "name" move behind "appBundleIds" and "color".
    EXPECT_EQ(settings.encoded(),
              QByteArray(R"({"globalSystemPrompt":"g","postProcessingMode":"sometimes","projects":[{"appBundleIds":["x.y"],"color":"#fff","id":"a","name":"A"}]})"));
    EXPECT_EQ(ProjectSettings::decode(settings.encoded()), settings);

    // An empty object is a valid document and takes the defaults for all its fields; the next
    // check shows the defaults that are then written out, including the mode "auto".
    EXPECT_EQ(ProjectSettings::decode("{}"), ProjectSettings());
    EXPECT_EQ(ProjectSettings().encoded(), QByteArray(R"({"globalSystemPrompt":"","postProcessingMode":"auto","projects":[]})"));
    // In order: no bytes, an array at the top, a project without its name, a number among the
    // bundle ids, and a number as the active id. Each has to throw, because a silent default would
    // let a later save replace the user's data.
    for (const QByteArray &unreadable : { QByteArray(), QByteArray("[]"), QByteArray(R"({"projects":[{"id":"a"}]})"),
                                          QByteArray(R"({"projects":[{"id":"a","name":"A","appBundleIds":[1]}]})"),
                                          QByteArray(R"({"activeProjectId":3})") }) {
        SCOPED_TRACE(unreadable.toStdString());
        EXPECT_THROW(ProjectSettings::decode(unreadable), JsonError);
    }
}
}
