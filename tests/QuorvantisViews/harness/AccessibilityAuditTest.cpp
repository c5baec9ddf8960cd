// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/SampleView.h>
#include <tests/support/views/SessionScenario.h>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
using testing::ElementsAre;
using testing::HasSubstr;

// The audit's sentences, as gmock matches them.
std::vector<std::string> problemsOf(QWidget &window)
{
    // Converted to std::string so that HasSubstr can match the sentences and a failure prints them
    // readably.
    std::vector<std::string> problems;
    for (const QString &problem : auditAccessibility(window))
        problems.push_back(problem.toStdString());
    return problems;
}

class AccessibilityAuditTest : public DeterministicViewFixture {
protected:
    // Declared before the view, which is built from its session and context and is destroyed
    // before it.
    SessionScenario scenario { QStringLiteral("ready") };
    SampleView view { scenario.session(), scenario.viewContext(desktop) };
};

TEST_F(AccessibilityAuditTest, TheSampleViewPasses)
{
    EXPECT_THAT(problemsOf(view), testing::IsEmpty());
}

TEST_F(AccessibilityAuditTest, TabWalksTheSampleViewsFourNamesInOrderAndComesBackRound)
{
    EXPECT_TRUE(walksInOrder(view, { QStringLiteral("Record"), QStringLiteral("Show Profile"), QStringLiteral("Search"),
                                     QStringLiteral("Clear") }));
    // The first two names are swapped. The walk must fail, and its message must give the order Tab
    // really took, not the expected one.
    const auto wrongOrder = walksInOrder(view, { QStringLiteral("Show Profile"), QStringLiteral("Record"),
                                                 QStringLiteral("Search"), QStringLiteral("Clear") });
    EXPECT_FALSE(wrongOrder);
    EXPECT_THAT(wrongOrder.message(), HasSubstr("Tab reached \"Record\", \"Show Profile\", \"Search\", \"Clear\""));
}

TEST_F(AccessibilityAuditTest, FlagsAButtonWithoutANameAndAnImageOnlyButtonWhoseTooltipDiffers)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Neither a text nor an accessible name, so a screen reader would have nothing to say. The
    // object name is there for the audit's message.
    auto *unnamed = new QPushButton;
    unnamed->setObjectName(QStringLiteral("unnamed"));
    layout->addWidget(unnamed);
    auto *imageOnly = new QPushButton;
    imageOnly->setObjectName(QStringLiteral("imageOnly"));
    // An icon without a text makes this an image-only button. It does have a name, so the sole
    // complaint is that "Clear" and the tooltip "Clear Search" differ.
    imageOnly->setIcon(scenario.viewContext(desktop).symbols->icon(QStringLiteral("xmark"), Qt::black, 16));
    imageOnly->setToolTip(QStringLiteral("Clear Search"));
    imageOnly->setAccessibleName(QStringLiteral("Clear"));
    layout->addWidget(imageOnly);
    // The counterexample: its text serves as its name. ElementsAre allows no third sentence, so a
    // complaint about this button would fail the test.
    auto *named = new QPushButton(QStringLiteral("Record"));
    layout->addWidget(named);

    EXPECT_THAT(problemsOf(window),
        ElementsAre(HasSubstr("QPushButton \"unnamed\" has no accessible name"),
            HasSubstr("image-only button QPushButton \"imageOnly\" is named \"Clear\" but its tooltip says \"Clear Search\"")));
}

// A material made as a widget of its own, which a screen reader would meet as an empty element.
class BlurMaterial final : public QWidget {
    Q_OBJECT
};

TEST_F(AccessibilityAuditTest, FlagsAMaterialInTheTreeAndAFieldTabCannotReach)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // A properly named field that Tab reaches, which must not be reported.
    auto *field = new QLineEdit;
    field->setAccessibleName(QStringLiteral("Title"));
    layout->addWidget(field);
    auto *unreachable = new QLineEdit;
    unreachable->setObjectName(QStringLiteral("unreachable"));
    unreachable->setAccessibleName(QStringLiteral("Notes"));
    // ClickFocus takes the field out of the Tab order while the mouse can still focus it. It has a
    // name, so this is its one problem.
    unreachable->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(unreachable);
    // Q_OBJECT gives the class a meta-object of its own, so it can be reported as BlurMaterial
    // rather than as a plain QWidget.
    layout->addWidget(new BlurMaterial);

    // Two problems of different kinds; the order in which they are reported does not matter here.
    EXPECT_THAT(problemsOf(window),
        testing::UnorderedElementsAre(HasSubstr("decoration BlurMaterial is in the accessibility tree"),
            HasSubstr("Tab does not reach the interactive QLineEdit \"unreachable\"")));
}
}

#include "AccessibilityAuditTest.moc"
