/*
 * Tests the one-time announcement popup from its stored record up to its drawn frames. The store
 * tests read and write the seen map in a preferences file; the shell tests open the popup over a
 * shown window and check when it appears, what closing it records and where its parts lie. The
 * slides tests drive the carousel with a fake clock and direct animation time, and the last test
 * saves pictures. An opened popup leaves a task waiting, so a test closes the popup, lets posted
 * events run and then waits for that task.
 */
#include <QAbstractButton>
#include <QDir>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/auth/whats_new_offer.h"
#include "app/auth/whats_new_popup.h"
#include "app/auth/whats_new_seen_store.h"
#include "app/core/clock.h"
#include "app/core/preferences_store.h"
#include "app/core/wait_for.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/motion_controller.h"
#include "app/ui/overlays.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace {

// Must equal the id that WhatsNewOffer records, because seen() in the shell tests looks up this id
// after the offer has written its own.
const QString kId = QStringLiteral("2026-11-18-ai-essays-v2");
const QString& kKey = WhatsNewSeenStore::kPreferenceKey;

using Motion = ReducedMotion;

class WhatsNewSeenStoreTest : public ::testing::Test {
 protected:
  // Each call loads a new store from the same file, so a second call sees only what really reached
  // the disk.
  std::shared_ptr<PreferencesStore> freshPreferences() {
    auto prefs = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    waitForTask(prefs->load());
    return prefs;
  }
  QTemporaryDir dir;
};

TEST_F(WhatsNewSeenStoreTest, ReadsTheStoredMapByItsRules) {
  struct Case {
    const char* name;
    std::function<void(PreferencesStore&)> store;
    // No value means the stored data was unreadable, which is different from an empty map, where
    // nobody has seen anything yet.
    std::optional<WhatsNewSeenMap> map;
    bool seen;  // by "a@x.com"
  };
  // Captures only the pointer, which is enough because the string literals passed in live as long
  // as the program.
  const auto text = [](const char* t) {
    return [t](PreferencesStore& p) { waitForTask(p.setString(kKey, QString::fromUtf8(t))); };
  };
  const Case cases[] = {
      {"absent", [](PreferencesStore&) {}, WhatsNewSeenMap{}, false},
      {"empty", text(""), WhatsNewSeenMap{}, false},
      {"array", text("[]"), WhatsNewSeenMap{}, false},
      {"number", text("42"), WhatsNewSeenMap{}, false},
      {"entry not an array", text(R"({"a@x.com":"2026-11-18-ai-essays-v2","b@x.com":["x"]})"),
       WhatsNewSeenMap{{QStringLiteral("b@x.com"), {QStringLiteral("x")}}}, false},
      {"seen", text(R"({"a@x.com":["old",  "2026-11-18-ai-essays-v2"]})"),
       WhatsNewSeenMap{{QStringLiteral("a@x.com"), {QStringLiteral("old"), kId}}}, true},
      {"elements as texts", text(R"({"a@x.com":[7,true]})"),
       WhatsNewSeenMap{{QStringLiteral("a@x.com"), {QStringLiteral("7"), QStringLiteral("true")}}},
       false},
      {"not JSON", text("{oops"), std::nullopt, true},
      {"not a text", [](PreferencesStore& p) { waitForTask(p.setBool(kKey, true)); }, std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    // Without this the next case would load the value stored by the one before, and "absent" would
    // hold only because it comes first.
    QFile::remove(dir.filePath(QStringLiteral("prefs.json")));
    auto prefs = freshPreferences();
    c.store(*prefs);
    const WhatsNewSeenStore store(prefs, kId);
    EXPECT_EQ(waitForTask(store.readWhatsNewSeenMap()), c.map) << c.name;
    EXPECT_EQ(waitForTask(store.hasSeenWhatsNew(QStringLiteral("a@x.com"))), c.seen) << c.name;
  }
}

TEST_F(WhatsNewSeenStoreTest, MarksOncePerUserKeyAndIgnoresFailedWrites) {
  // The key is the address trimmed of spaces and tabs and put in lower case, so spellings of one
  // address share one record.
  EXPECT_EQ(whatsNewUserKey(QStringLiteral("  Sara.Ali@Example.COM \t")),
            QStringLiteral("sara.ali@example.com"));
  EXPECT_EQ(whatsNewUserKey(QStringLiteral("   ")), QStringLiteral("anonymous"));

  auto prefs = freshPreferences();
  waitForTask(prefs->setString(kKey, QStringLiteral(R"({"b@x.com":["older"]})")));
  const WhatsNewSeenStore store(prefs, kId);
  waitForTask(store.markWhatsNewSeen(QStringLiteral(" Sara.Ali@Example.COM ")));
  waitForTask(store.markWhatsNewSeen(QStringLiteral("sara.ali@example.com")));
  EXPECT_TRUE(waitForTask(store.hasSeenWhatsNew(QStringLiteral("SARA.ALI@example.com"))));
  EXPECT_FALSE(waitForTask(store.hasSeenWhatsNew(QStringLiteral("other@example.com"))));
  EXPECT_EQ(waitForTask(store.readWhatsNewSeenMap()),
            (WhatsNewSeenMap{{QStringLiteral("b@x.com"), {QStringLiteral("older")}},
                             {QStringLiteral("sara.ali@example.com"), {kId}}}));
  // The file holds it for the next start.
  auto reread = freshPreferences();
  EXPECT_TRUE(waitForTask(
      WhatsNewSeenStore(reread, kId).hasSeenWhatsNew(QStringLiteral("sara.ali@example.com"))));

  // An unreadable value counts as empty when marking: it is replaced.
  waitForTask(prefs->setString(kKey, QStringLiteral("not json")));
  waitForTask(store.markWhatsNewSeen(QStringLiteral("c@x.com")));
  EXPECT_EQ(waitForTask(store.readWhatsNewSeenMap()),
            (WhatsNewSeenMap{{QStringLiteral("c@x.com"), {kId}}}));

  // A store whose file cannot be written: the failure stays inside.
  QFile blocker(dir.filePath(QStringLiteral("blocker")));
  // A plain file now stands where blocker/p.json needs a folder, so the store cannot write there.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto broken = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("blocker/p.json")));
  EXPECT_NO_THROW(
      waitForTask(WhatsNewSeenStore(broken, kId).markWhatsNewSeen(QStringLiteral("d@x.com"))));
}

// A shown window as the shell, with its router's path and the signed-in address.
class WhatsNewShellTest : public ::testing::Test {
 public:
  // Public members are needed here: the close actions in the tests reach the fixture through a
  // WhatsNewShellTest reference, and C++ does not let a derived test class use protected members
  // that way.
  void SetUp() override {
    registerAppFonts();
    prefs = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    waitForTask(prefs->load());
    setAppTheme(&shell, buildAppTheme(Brightness::light, QLocale(QLocale::English)));
    shell.resize(1280, 800);
    shell.show();
  }

  // The hooks read email and path when they are called, so a test can change either one after the
  // offer exists and the next attempt sees the new value.
  WhatsNewOffer* makeOffer() {
    WhatsNewShellHooks hooks;
    hooks.signedInEmail = [this] { return email; };
    hooks.currentPath = [this] { return path; };
    hooks.explore = [this] { ++explored; };
    return new WhatsNewOffer(&shell, std::move(hooks), prefs, {clock, {}});
  }
  ModalOverlay* overlay() const { return openWhatsNewOverlay(&shell); }
  // Looked up afresh on each call, since a closed overlay is deleted and a kept pointer would
  // dangle. Null when no overlay is open or its content is of another type.
  WhatsNewPopup* popup() const {
    ModalOverlay* o = overlay();
    return o ? qobject_cast<WhatsNewPopup*>(o->content()) : nullptr;
  }
  QAbstractButton* button(const char* key) const {
    WhatsNewPopup* p = popup();
    return p ? p->findChild<QAbstractButton*>(QString::fromLatin1(key)) : nullptr;
  }
  // Asks with the normalised address, while the fixture signs in with capitals and a trailing
  // space. A match therefore also shows that the offer records under the normalised key.
  bool seen(const QString& who = QStringLiteral("sara@example.com")) {
    return waitForTask(WhatsNewSeenStore(prefs, kId).hasSeenWhatsNew(who));
  }
  // Lets a closed overlay go and the offer's last steps run.
  void settle() {
    // processEvents() alone does not deliver deletions requested with deleteLater() at this level,
    // so they are sent explicitly first. One pass can post further events, hence several rounds.
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

  // Declared first, so it is set up before the window is built and is undone only after the window
  // is gone.
  Motion motion{true};
  QTemporaryDir dir;
  std::shared_ptr<PreferencesStore> prefs;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  QWidget shell;
  std::optional<QString> email = QStringLiteral("Sara@Example.com ");
  QString path = QStringLiteral("/home");
  int explored = 0;
};

TEST_F(WhatsNewShellTest, EveryWayOutRecordsSeenAndOnlyExploreOpensTheTab) {
  struct Case {
    const char* name;
    std::function<void(WhatsNewShellTest&)> close;
    bool explores;
  };
  const Case cases[] = {
      {"barrier",
       [](WhatsNewShellTest& t) {
         // The popup covers the shell and its box is centred: in a 1280 px window a box of at most
         // 790 px starts no further left than 245, so the point (4, 4) lies on the barrier.
         QTest::mouseClick(t.popup(), Qt::LeftButton, {}, {4, 4});
       },
       false},
      {"close button", [](WhatsNewShellTest& t) { t.button("whats_new_close_btn")->click(); },
       false},
      {"got it", [](WhatsNewShellTest& t) { t.button("whats_new_dismiss_btn")->click(); }, false},
      {"escape", [](WhatsNewShellTest& t) { QTest::keyClick(t.overlay(), Qt::Key_Escape); }, false},
      {"explore", [](WhatsNewShellTest& t) { t.button("whats_new_cta_btn")->click(); }, true},
  };
  for (const Case& c : cases) {
    // Closing the popup in the previous case recorded it as seen, and that record would keep this
    // case's popup from opening.
    waitForTask(prefs->remove({kKey}));
    explored = 0;
    // A new offer for each case, because one offer opens its popup only once.
    WhatsNewOffer* offer = makeOffer();
    // Runs up to the open popup before it returns, then waits for the close. That is why the popup
    // can be checked on the next line.
    auto running = offer->showWhatsNewOnce();
    ASSERT_NE(popup(), nullptr) << c.name;
    EXPECT_FALSE(seen()) << c.name << ": recorded only once closed";
    c.close(*this);
    settle();
    waitForTask(std::move(running));
    EXPECT_EQ(overlay(), nullptr) << c.name;
    EXPECT_TRUE(seen(QStringLiteral("sara@example.com"))) << c.name;
    EXPECT_EQ(explored, c.explores ? 1 : 0) << c.name;
    delete offer;
  }
}

TEST_F(WhatsNewShellTest, OffersOncePerShellAndNeverOverATestEssaySetOrExam) {
  WhatsNewOffer* offer = makeOffer();
  // A refusal because of the path leaves the attempt unused, so the same offer can still open the
  // popup later from another page.
  for (const char* open : {"/tolmi/tests/12", "/essays/set/4", "/exams/7"}) {
    path = QString::fromLatin1(open);
    waitForTask(offer->showWhatsNewOnce());
    EXPECT_EQ(popup(), nullptr) << open;
    EXPECT_FALSE(offer->attempted()) << open << " does not count";
  }
  // No address and a blank one are both turned away without using up the attempt, even though
  // whatsNewUserKey would give the blank one the key "anonymous".
  for (const std::optional<QString>& nobody :
       {std::optional<QString>(), std::optional<QString>(" ")}) {
    email = nobody;
    path = QStringLiteral("/home");
    waitForTask(offer->showWhatsNewOnce());
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FALSE(offer->attempted());
  }
  email = QStringLiteral("sara@example.com");
  // The same offer that was refused five times above, three times for the path and twice for the
  // address, now opens.
  auto running = offer->showWhatsNewOnce();
  ASSERT_NE(popup(), nullptr);
  EXPECT_TRUE(offer->attempted());
  // Called while the first popup is still open. It adds no second overlay, and its task has to
  // finish as well.
  auto again = offer->showWhatsNewOnce();
  EXPECT_EQ(shell.findChildren<ModalOverlay*>().size(), 1) << "one popup per shell";
  button("whats_new_dismiss_btn")->click();
  settle();
  waitForTask(std::move(running));
  waitForTask(std::move(again));

  // A new shell for the same student: already seen. Another student still gets it.
  WhatsNewOffer* next = makeOffer();
  // Finding the id already recorded does use up the attempt, unlike a refusal for the path or the
  // address.
  waitForTask(next->showWhatsNewOnce());
  EXPECT_EQ(popup(), nullptr);
  EXPECT_TRUE(next->attempted());
  email = QStringLiteral("omar@example.com");
  WhatsNewOffer* third = makeOffer();
  auto shown = third->showWhatsNewOnce();
  EXPECT_NE(popup(), nullptr);
  overlay()->dismiss();
  settle();
  waitForTask(std::move(shown));

  // An unreadable seen map shows it to nobody.
  waitForTask(prefs->setString(kKey, QStringLiteral("{broken")));
  email = QStringLiteral("lina@example.com");
  WhatsNewOffer* fourth = makeOffer();
  waitForTask(fourth->showWhatsNewOnce());
  EXPECT_EQ(popup(), nullptr);
}

TEST_F(WhatsNewShellTest, OpenedDirectlyItRecordsNothing) {
  int explore = 0;
  // Called without an offer, so nothing stands between the popup and its callback: no seen check
  // before it opens and no record after it closes.
  auto running = showWhatsNewPopup(&shell, [&] { ++explore; }, {clock, {}});
  ASSERT_NE(popup(), nullptr);
  EXPECT_EQ(overlay()->accessibleName(), QStringLiteral("Close What's New popup"));
  button("whats_new_cta_btn")->click();
  settle();
  waitForTask(std::move(running));
  EXPECT_EQ(explore, 1);
  EXPECT_FALSE(prefs->contains(kKey));

  // The shell going away while the popup is open still completes the wait.
  auto* host = new QWidget;
  host->resize(800, 600);
  host->show();
  auto orphan = showWhatsNewPopup(host, {}, {clock, {}});
  // The popup ends here without a click or dismiss(), so its destruction alone has to release the
  // waiting task.
  delete host;
  settle();
  waitForTask(std::move(orphan));
}

TEST_F(WhatsNewShellTest, WideFrom680WithTheHeightKeptInItsBounds) {
  struct Case {
    QSize window;
    bool wide;
    int maxHeight;  // the box's height at most; wide boxes are that high
  };
  // The layout changes exactly at a width of 680. The wide heights fit the window height less 48,
  // kept between 360 and 580: 500 gives 452, 300 would give 252 and is raised to 360, and 800
  // would give 752 and is cut to 580. Compact boxes have the same lower bound but may grow to 720.
  const Case cases[] = {
      {{679, 900}, false, 720}, {{680, 900}, true, 580},   {{1280, 800}, true, 580},
      {{900, 500}, true, 452},  {{900, 300}, true, 360},   {{420, 800}, false, 720},
      {{420, 300}, false, 360}, {{420, 2000}, false, 720},
  };
  for (const Case& c : cases) {
    shell.resize(c.window);
    auto running = showWhatsNewPopup(&shell, {}, {clock, {}});
    WhatsNewPopup* p = popup();
    ASSERT_NE(p, nullptr);
    const std::string name =
        std::to_string(c.window.width()) + "x" + std::to_string(c.window.height());
    EXPECT_EQ(p->wide(), c.wide) << name;
    const QRect box = p->box();
    // Halving odd widths in whole pixels can shift the centre by one.
    EXPECT_LE(std::abs(box.left() + box.width() / 2 - c.window.width() / 2), 1) << name;
    EXPECT_LE(box.width(), c.wide ? 790 : 480) << name;
    // Narrow windows are limited by this margin and not by the greatest width: at 680 px, two
    // margins of 24 leave at most 632, well below 790.
    EXPECT_GE(box.left(), c.wide ? 24 : 12) << name;
    const QRect slides = p->slides()->geometry();
    const QRect card = p->card()->geometry();
    if (c.wide) {
      EXPECT_EQ(slides.width(), 270) << name;
      EXPECT_EQ(slides.left(), box.left()) << name << ": slides on the start side";
      // QRect::right() is left + width - 1, the last column inside, so + 1 means the card touches
      // the slides with no gap and no overlap.
      EXPECT_EQ(card.left(), slides.right() + 1) << name;
      EXPECT_FALSE(p->slides()->compact());
    } else {
      EXPECT_EQ(slides.width(), box.width()) << name;
      EXPECT_EQ(card.top(), slides.bottom() + 1) << name << ": the card below the slides";
      EXPECT_TRUE(p->slides()->compact());
    }
    if (c.wide) {
      EXPECT_EQ(box.height(), c.maxHeight) << name;
    } else {
      // A compact box shrinks to its content and stops at the cap. The card's height depends on
      // the width it gets, so it is asked for at the width of the box.
      EXPECT_EQ(box.height(),
                std::min(c.maxHeight, slides.height() + p->card()->contentHeight(box.width())))
          << name;
    }
    const QAbstractButton* close = button("whats_new_close_btn");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->size(), QSize(36, 36));
    EXPECT_EQ(close->geometry().right(), box.right() - (c.wide ? 14 : 10)) << name;
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
    // Closed and deleted before the next size; otherwise popup() could still find this one when
    // the next case looks for its own.
    overlay()->dismiss();
    settle();
    waitForTask(std::move(running));
  }
  // Right to left: the slides on the right, the close button on the left.
  shell.resize(1280, 800);
  shell.setLayoutDirection(Qt::RightToLeft);
  auto running = showWhatsNewPopup(&shell, {}, {clock, {}});
  EXPECT_EQ(popup()->slides()->geometry().right(), popup()->box().right());
  // The wide layout's distance of 14 px is kept but counted from the left edge, so the whole box
  // is mirrored and not only the slides.
  EXPECT_EQ(button("whats_new_close_btn")->geometry().left(), popup()->box().left() + 14);
  overlay()->dismiss();
  settle();
  waitForTask(std::move(running));
  shell.setLayoutDirection(Qt::LeftToRight);
}

TEST_F(WhatsNewShellTest, CardIconsExistInTheIconFont) {
  for (const Icon icon : {Icon::photoCamera, Icon::factCheck, Icon::bookmarkAdded,
                          Icon::autoAwesome, Icon::close, Icon::arrowForward}) {
    // An icon is drawn as a character of the icon font, and its enum value is the code point. One
    // the font lacks would not draw as the icon; the message gives the value in hex.
    EXPECT_TRUE(QFontMetricsF(iconFont(20)).inFontUcs4(uint(icon))) << std::hex << uint(icon);
  }
}

// The slides alone, driven by the fake clock and their controllers' time.
class WhatsNewSlidesTest : public ::testing::Test {
 protected:
  WhatsNewSlidesTest() : slides(WhatsNewAnnouncement::current().slides, false, clock) {
    slides.resize(270, 420);
    slides.show();
  }
  // Sends a whole swipe with made-up timestamps, so its speed comes from the arguments and no real
  // time passes: 200 to 100 in 200 ms is 100 px in 0.2 s, or 500 px/s.
  void release(double fromX, double toX, int ms) {
    const auto send = [this](QEvent::Type type, double x, quint64 at) {
      // Qt separates the button that caused an event from the buttons held down. A move has no
      // causing button but the left one is held; a release names the left one with none held any
      // more.
      QMouseEvent e(type, QPointF(x, 100), slides.mapToGlobal(QPointF(x, 100)),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
      e.setTimestamp(at);
      QCoreApplication::sendEvent(&slides, &e);
    };
    send(QEvent::MouseButtonPress, fromX, 1000);
    send(QEvent::MouseMove, (fromX + toX) / 2, 1000 + quint64(ms / 2));
    send(QEvent::MouseButtonRelease, toX, 1000 + quint64(ms));
  }
  // Sent by hand, so that pausing does not depend on where a real pointer is.
  void enter() {
    QEnterEvent e(QPointF(10, 10), QPointF(10, 10), slides.mapToGlobal(QPointF(10, 10)));
    QCoreApplication::sendEvent(&slides, &e);
  }
  void leave() {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(&slides, &e);
  }

  // The order matters: the slides are constructed last because they take the clock and must start
  // with motion already switched on.
  Motion motion{false};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  WhatsNewSlides slides;
};

TEST_F(WhatsNewSlidesTest, IndexesWrapAndTheTimerAdvancesUnlessPaused) {
  EXPECT_EQ(slides.currentIndex(), 0);
  EXPECT_EQ(slides.previousKind(), std::nullopt);
  // Out-of-range indexes wrap at both ends of the three slides: -1 becomes 2 here, and 3 becomes 0
  // below. The previous kind follows each change, since the cross-fade needs the slide it is
  // leaving.
  slides.showWhatsNewSlide(-1);
  EXPECT_EQ(slides.currentIndex(), 2);
  EXPECT_EQ(slides.previousKind(), WhatsNewSlideKind::essayInput);
  EXPECT_EQ(slides.canvas()->objectName(), QStringLiteral("whats-new-canvas-modelAnswer"));
  slides.showWhatsNewSlide(3);
  EXPECT_EQ(slides.currentIndex(), 0);
  EXPECT_EQ(slides.previousKind(), WhatsNewSlideKind::modelAnswer);

  // The cross-fade and the entrance follow the time since the change.
  clock->advance(120);
  // Both values count from the same slide change but at different rates: after 120 ms the
  // cross-fade is at a half and the entrance at a quarter.
  EXPECT_DOUBLE_EQ(slides.painter().transition, 0.5);
  EXPECT_DOUBLE_EQ(slides.painter().entrance, 0.25);
  clock->advance(1000);
  // After 1120 ms in all the value rests at 1.0 and does not run past it.
  EXPECT_DOUBLE_EQ(slides.painter().transition, 1.0);

  ASSERT_TRUE(slides.slideTimer()->running());
  // The auto-advance follows its animation's own time and not the fake clock, so jumping to the
  // end of that animation stands in for the wait.
  slides.slideTimer()->animation()->setCurrentTime(WhatsNewSlides::kSlideMs);
  EXPECT_EQ(slides.currentIndex(), 1) << "4.2 s on, the next slide";
  EXPECT_TRUE(slides.slideTimer()->running()) << "and the timer runs again from 0";
  EXPECT_NEAR(slides.slideTimer()->value(), 0.0, 1e-9);

  enter();
  EXPECT_TRUE(slides.paused());
  EXPECT_FALSE(slides.slideTimer()->running());
  slides.showWhatsNewSlide(2);  // a dot tap while paused: no timer
  EXPECT_FALSE(slides.slideTimer()->running());
  leave();
  EXPECT_FALSE(slides.paused());
  ASSERT_TRUE(slides.slideTimer()->running());
  // Leaving gives the slide its full time again; the timer does not resume from where the pause
  // stopped it.
  EXPECT_NEAR(slides.slideTimer()->value(), 0.0, 1e-9);
  slides.slideTimer()->animation()->setCurrentTime(WhatsNewSlides::kSlideMs);
  EXPECT_EQ(slides.currentIndex(), 0) << "the carousel loops";

  // The dots are numbered from 0, so this one leads to index 1.
  auto* dot = slides.findChild<QAbstractButton*>(QStringLiteral("whats_new_dot_1"));
  ASSERT_NE(dot, nullptr);
  dot->click();
  EXPECT_EQ(slides.currentIndex(), 1);
}

TEST_F(WhatsNewSlidesTest, FastSwipesTurnTheSlidesSlowDragsDoNot) {
  release(200, 100, 200);  // 500 px/s to the left
  EXPECT_EQ(slides.currentIndex(), 1);
  release(100, 200, 200);  // to the right
  EXPECT_EQ(slides.currentIndex(), 0);
  release(100, 200, 200);
  EXPECT_EQ(slides.currentIndex(), 2) << "back from the first to the last";
  release(200, 100, 2000);  // 50 px/s
  EXPECT_EQ(slides.currentIndex(), 2);
  // 30 px in 0.2 s. The step from 2 round to 0 shows that the limit itself already counts as a
  // swipe.
  release(200, 170, 200);  // exactly 150 px/s
  EXPECT_EQ(slides.currentIndex(), 0);
}

TEST_F(WhatsNewSlidesTest, ReducedMotionStandsStillWithoutAutoAdvance) {
  // Changes the slide while motion is still on, so that there is a running timer and a transition
  // for the switch to stop.
  slides.showWhatsNewSlide(1);
  MotionWatch::setReduced(true);
  EXPECT_FALSE(slides.slideTimer()->running());
  EXPECT_FALSE(slides.ambient()->running());
  const WhatsNewSlidePainter still = slides.painter();
  EXPECT_DOUBLE_EQ(still.transition, 1.0);
  EXPECT_DOUBLE_EQ(still.entrance, 1.0);
  // The ambient movement is held at one fixed phase, without which two frames of the same slide
  // could differ.
  EXPECT_DOUBLE_EQ(still.phase, 1.2);
  EXPECT_DOUBLE_EQ(slides.slideProgress(), 1.0) << "the current dot full";
  // Compared with a second grab of the same slide after 7 s and two slide changes. Any influence
  // of the clock or of the slide shown before would change the pixels.
  const QImage first = slides.canvas()->grab().toImage();
  clock->advance(7000);
  slides.showWhatsNewSlide(2);
  slides.showWhatsNewSlide(1);
  EXPECT_FALSE(slides.slideTimer()->running());
  EXPECT_EQ(slides.canvas()->grab().toImage(), first) << "every frame the same";
  // Turning motion back on must start both animations again without any slide change to prompt
  // them.
  MotionWatch::setReduced(false);
  EXPECT_TRUE(slides.ambient()->running());
  EXPECT_TRUE(slides.slideTimer()->running());
}

// Screens of the popup over a plain page, in both themes, both widths and Arabic.
TEST(WhatsNewScreenshotTest, ThePopupInItsLayouts) {
  registerAppFonts();
  // With reduced motion the slides stand at their final state, so the pictures do not depend on
  // the moment they are taken.
  Motion motion(true);
  // The variable chooses the folder; without it the pictures go to a folder under the system's
  // temporary path.
  const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                           QDir::tempPath() + QStringLiteral("/lumora-shots"));
  QDir().mkpath(out);
  auto clock = std::make_shared<FakeClock>();
  struct Shot {
    const char* name;
    Brightness brightness;
    QSize size;
    bool arabic;
  };
  for (const Shot& s : {Shot{"whats-new-light-wide", Brightness::light, {1280, 800}, false},
                        Shot{"whats-new-dark-wide", Brightness::dark, {1280, 800}, false},
                        Shot{"whats-new-light-compact", Brightness::light, {420, 800}, false},
                        Shot{"whats-new-dark-compact", Brightness::dark, {420, 800}, false},
                        Shot{"whats-new-ar-light-wide", Brightness::light, {1280, 800}, true}}) {
    QWidget page;
    const QLocale locale(s.arabic ? QLocale::Arabic : QLocale::English);
    setAppTheme(&page, buildAppTheme(s.brightness, locale));
    // Declared after the page, so it is destroyed before the page it refers to, and created before
    // the popup, so that the popup is built in the chosen language.
    AppLocalizationScope scope(&page, locale);
    page.setLayoutDirection(s.arabic ? Qt::RightToLeft : Qt::LeftToRight);
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    // A plain widget fills itself from the Window colour of its palette, so the theme's background
    // has to be put there for the page to show it.
    palette.setColor(QPalette::Window, QColor::fromRgba(appPaletteOf(&page).background));
    page.setPalette(palette);
    page.resize(s.size);
    page.show();
    auto running = showWhatsNewPopup(&page, {}, {clock, {}});
    QCoreApplication::processEvents();
    const QString file =
        out + QLatin1Char('/') + QString::fromLatin1(s.name) + QStringLiteral(".png");
    EXPECT_TRUE(page.grab().save(file)) << file.toStdString();
    // The popup is closed and its task finished within the round, before the page under it is
    // destroyed.
    openWhatsNewOverlay(&page)->dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    waitForTask(std::move(running));
  }
  // Each slide on its own.
  WhatsNewSlides slides(WhatsNewAnnouncement::current().slides, false, clock);
  setAppTheme(&slides, buildAppTheme(Brightness::dark, QLocale(QLocale::English)));
  slides.resize(270, 420);
  slides.show();
  for (int i = 0; i < 3; ++i) {
    slides.showWhatsNewSlide(i);
    // Keeps what follows the first dot of the kind's text, so a text like "x.essayInput" gives
    // "essayInput" and each slide gets its own file name.
    const QString kind = toString(slides.painter().kind).section(u'.', 1);
    const QString file = out + QStringLiteral("/whats-new-slide-") + kind + QStringLiteral(".png");
    EXPECT_TRUE(slides.grab().save(file)) << file.toStdString();
  }
}

}  // namespace
}  // namespace lumora
