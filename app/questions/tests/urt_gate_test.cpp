// The reading-passage eligibility and its gate view: the provider follows the profile, and
// both buttons of the gate run its back action (pictures in both themes and in Arabic).

#include <QDir>
#include <QLocale>
#include <QTest>

#include "app/data/student_profile_loader.h"
#include "app/questions/passages/urt_eligibility.h"
#include "app/questions/passages/urt_unavailable_view.h"
#include "app/questions/tests/question_bank_fixture.h"
#include "app/ui/app_button.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

namespace lumora {
namespace {

using namespace qbank_testing;

// Checks that reading-passage eligibility tracks the loaded student profile, and that the view
// shown in place of the passages sends both of its buttons to one back callback. The eligibility
// test scripts backend answers through the fixture and polls the provider, since results arrive
// asynchronously. The view test needs no backend: it clicks, checks the card's geometry, then
// saves a picture for each language, theme and size.
class UrtEligibilityTest : public QuestionBankFixture {};

TEST_F(UrtEligibilityTest, FollowsTheProfile) {
  rpc->gate = std::make_shared<SharedResult<void>>();
  // The grade comes as text and the code has stray spaces and a capital, yet this profile must
  // still count as eligible.
  rpc->answer(QStringLiteral("get_student_info"),
              BackendJson::parse(R"({"grade": "12", "educational_system_code": " Stem "})"));
  openScope();
  EXPECT_FALSE(readUrtEligibility(*scope)) << "false while the profile loads";
  rpc->gate->complete();
  ASSERT_TRUE(spinUntil([&] { return readUrtEligibility(*scope); }));

  // Without the gate the second answer is no longer held back, so the refresh below can finish.
  rpc->gate.reset();
  rpc->answer(QStringLiteral("get_student_info"),
              BackendJson::parse(R"({"grade": 12, "educational_system_code": "national",
                                     "educational_system_id": 1})"));
  clock->advance(301'000);
  waitForTask(scope->notifier(studentProfileProvider)->refresh());
  ASSERT_TRUE(spinUntil([&] { return !readUrtEligibility(*scope); }));
}

TEST(UrtUnavailableViewTest, BothButtonsGoBackAndPictures) {
  registerAppFonts();
  int backs = 0;
  // The callback holds a reference to backs, so the counter is declared first and outlives the
  // view.
  UrtUnavailableView view([&backs] { ++backs; });
  view.resize(420, 760);
  view.show();
  QTest::mouseClick(view.backToMcqsButton(), Qt::LeftButton);
  QTest::mouseClick(view.appBarBackButton(), Qt::LeftButton);
  EXPECT_EQ(backs, 2);
  EXPECT_LE(view.cardRect().width(), UrtUnavailableView::kCardMaxWidth);
  EXPECT_TRUE(view.cardRect().contains(QRectF(view.backToMcqsButton()->geometry())));

  const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                           QDir::tempPath() + QStringLiteral("/lumora-shots"));
  QDir().mkpath(out);
  for (const char* lang : {"en", "ar"}) {
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
      const bool arabic = QLatin1String(lang) == QLatin1String("ar");
      setAppTheme(&view, buildAppTheme(brightness, QLocale(QString::fromLatin1(lang))));
      view.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
      for (const QSize size : {QSize(420, 760), QSize(1100, 700)}) {
        view.resize(size);
        // Runs the event loop briefly so pending layout and style events are handled before the
        // grab.
        QTest::qWait(1);
        // Only the width goes into the name, as in urt-gate-ar-dark-1100.png, so sizes sharing a
        // width would overwrite each other.
        const QString name = QStringLiteral("urt-gate-%1-%2-%3.png")
                                 .arg(QLatin1String(lang),
                                      brightness == Brightness::light ? QStringLiteral("light")
                                                                      : QStringLiteral("dark"),
                                      QString::number(size.width()));
        EXPECT_TRUE(view.grab().save(QDir(out).filePath(name)));
        // The card stays centred in either direction: x is about 210 at width 420 and 550 at 1100.
        EXPECT_NEAR(view.cardRect().center().x(), size.width() / 2.0, 1.0);
      }
    }
  }
}

}  // namespace
}  // namespace lumora
