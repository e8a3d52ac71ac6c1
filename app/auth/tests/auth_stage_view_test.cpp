/*
 * Checks the welcome card, the sign-in stage, the sign-in theme and the Google logo by comparing
 * rectangles, texts and theme values with fixed numbers. A widget test creates a Host first, hangs
 * its widgets on the host's root, then shows, resizes or switches them, so theme and language are
 * already in place when a widget is built. Tests that measure a settled layout ask for reduced
 * motion before that, while the entrance test leaves motion on and waits for it to finish.
 */
#include "app/auth/auth_stage_view.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/auth/welcome_intro_card.h"
#include "app/ui/app_localizations.h"
#include "app/ui/brand_views.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace {

QLocale localeOf(bool arabic) {
  return QLocale(arabic ? QLocale::Arabic : QLocale::English);
}

// A window with a theme and a catalogue, as the app root sets them up.
struct Host {
  // The language goes to three places: the theme, the catalogue scope and the root's own locale.
  // They get the same value here, as otherwise a test could see Arabic texts laid out under an
  // English theme.
  explicit Host(bool arabic, Brightness brightness = Brightness::light) {
    setAppTheme(&root, buildAppTheme(brightness, localeOf(arabic)));
    scope = new AppLocalizationScope(&root, localeOf(arabic));
    root.setLocale(localeOf(arabic));
  }
  // Changes a live window in place: the scope object is kept and told the new locale, so widgets
  // built earlier have to react without being rebuilt.
  void switchTo(bool arabic, Brightness brightness) {
    setAppTheme(&root, buildAppTheme(brightness, localeOf(arabic)));
    scope->setLocale(localeOf(arabic));
    root.setLocale(localeOf(arabic));
  }
  // Held by value, so it dies with the Host and Qt deletes the widgets parented to it; the tests
  // therefore don't delete what they create under it.
  QWidget root;
  AppLocalizationScope* scope;
};

TEST(WelcomeIntroCardTest, CompactShowsTheCardAloneWithTighterPadding) {
  ReducedMotion still(true);
  Host host(false);
  auto* full = new WelcomeIntroCard(false, &host.root);
  auto* compact = new WelcomeIntroCard(true, &host.root);
  // Both cards are measured at 420, so any difference comes from the compact flag alone. layoutFor
  // answers for a given width without the card being shown or resized.
  const WelcomeIntroCard::Layout f = full->layoutFor(420);
  const WelcomeIntroCard::Layout c = compact->layoutFor(420);
  EXPECT_FALSE(f.tag.isEmpty());
  EXPECT_FALSE(f.title.isEmpty());
  EXPECT_FALSE(f.closing.isEmpty());
  EXPECT_TRUE(c.tag.isEmpty());
  EXPECT_TRUE(c.title.isEmpty());
  EXPECT_TRUE(c.closing.isEmpty());
  EXPECT_DOUBLE_EQ(c.question.left() - c.card.left(), 20);
  EXPECT_DOUBLE_EQ(f.question.left() - f.card.left(), 26);
  EXPECT_DOUBLE_EQ(c.header.top() - c.card.top(), 20);
  EXPECT_LT(c.height, f.height);
  // The back plate lies 7 right and 7 down of the front plate.
  EXPECT_EQ(f.backPlate.topLeft() - f.card.topLeft(), QPointF(7, 7));
  // Widget heights are whole pixels, so the real-valued height is rounded up: 300.2 would give
  // 301, where 300 would cut into the last row.
  EXPECT_EQ(compact->heightForWidth(420), int(std::ceil(c.height)));
}

TEST(WelcomeIntroCardTest, EntrancePlaysOnceAndNotAgainOnThemeOrLanguageChange) {
  ReducedMotion moving(false);
  Host host(false);
  auto* card = new WelcomeIntroCard(false, &host.root);
  // The host has no layout manager, so the card gets its size by hand, with the height it asks for
  // at that width.
  card->resize(420, card->heightForWidth(420));
  EXPECT_FALSE(card->entranceStarted());
  EXPECT_EQ(card->entrance(), 0.0);
  host.root.show();
  EXPECT_TRUE(card->entranceStarted());
  // qWaitFor keeps the event loop running, which lets the animation advance; it returns as soon as
  // the value reaches 1.0 and fails after 5 seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return card->entrance() == 1.0; }, 5000));
  host.switchTo(true, Brightness::dark);
  // Hiding and showing again repeats the event that started the entrance. The value is read right
  // afterwards, with no waiting, so a restarted entrance would show up as less than 1.0.
  card->hide();
  card->show();
  EXPECT_EQ(card->entrance(), 1.0);
  EXPECT_TRUE(card->arabic());
}

TEST(WelcomeIntroCardTest, ArabicMirrorsThePlaceholderBarAndShowsArabicTexts) {
  ReducedMotion still(true);
  for (const bool arabic : {false, true}) {
    Host host(arabic);
    auto* card = new WelcomeIntroCard(false, &host.root);
    const WelcomeIntroCard::Layout l = card->layoutFor(420);
    EXPECT_EQ(card->arabic(), arabic);
    if (arabic) {
      // Counted inwards from the option's leading edge: 12 of inset, 24 for the bubble and 10 of
      // gap, so the bar starts 46 in. In Arabic the same 46 is taken from the right.
      EXPECT_DOUBLE_EQ(l.placeholder.right(), l.optionA.right() - 12 - 24 - 10);
      EXPECT_GT(l.bubbleA.left(), l.placeholder.right());
      EXPECT_GT(l.brandMark.left(), l.counter.right());  // the mark at the start, on the right
      EXPECT_GT(l.tag.left(), 0);
    } else {
      EXPECT_DOUBLE_EQ(l.placeholder.left(), l.optionA.left() + 12 + 24 + 10);
      EXPECT_LT(l.brandMark.left(), l.counter.left());
      EXPECT_EQ(l.tag.left(), 0);
    }
    // The space left for the bar is the option's width less 12 of inset on both sides, the 24
    // bubble and the 10 gap. An option 358 wide leaves 300, and the bar takes 62 percent of it,
    // 186.
    EXPECT_NEAR(l.placeholder.width(), 0.62 * (l.optionA.width() - 24 - 24 - 10), 1e-9);
    host.root.show();
    EXPECT_EQ(card->entrance(), 1.0);  // reduced motion: shown at once
  }
}

// Fractional widths just below a limit must stay in the lower class: 959.9 is still medium and
// 399.9 still narrow, though rounding to whole pixels would lift both. The limits themselves, 400
// and 960, belong to the upper class.
TEST(AuthStageViewTest, WidthClassesAreReals) {
  struct Case {
    double width;
    AuthStageWidthClass widthClass;
  };
  for (const Case c :
       {Case{959.9, AuthStageWidthClass::medium}, Case{960, AuthStageWidthClass::wide},
        Case{399.9, AuthStageWidthClass::narrow}, Case{400, AuthStageWidthClass::medium},
        Case{1280, AuthStageWidthClass::wide}, Case{0, AuthStageWidthClass::narrow}}) {
    EXPECT_EQ(AuthStageMetrics::classFor(c.width), c.widthClass) << c.width;
  }
  const AuthStageMetrics narrow = AuthStageMetrics::forWidth(399.9);
  EXPECT_EQ(narrow.lockupHeight, 32);
  EXPECT_EQ(narrow.languagePaddingH, 10);
  EXPECT_EQ(narrow.headerPaddingH, 16);
  EXPECT_EQ(narrow.areaSide, 14);
  EXPECT_EQ(narrow.cardLeft, 18);
  const AuthStageMetrics medium = AuthStageMetrics::forWidth(400);
  EXPECT_EQ(medium.lockupHeight, 36);
  EXPECT_EQ(medium.languagePaddingH, 12);
  EXPECT_EQ(medium.headerPaddingH, 28);
  EXPECT_EQ(medium.areaTop, 20);
  EXPECT_EQ(medium.cardTop, 26);
  const AuthStageMetrics wide = AuthStageMetrics::forWidth(960);
  EXPECT_EQ(wide.areaTop, 32);
  EXPECT_EQ(wide.cardLeft, 34);
  EXPECT_EQ(wide.cardBottom, 30);
}

// Leaves both callbacks unset, and the theme label is the same English text in both languages, so
// a test that clicks has to add its own handlers.
AuthStageSwitches switchesFor(bool arabic) {
  AuthStageSwitches s;
  s.languageLabel = arabic ? QStringLiteral("English") : QString::fromUtf8("العربية");
  s.themeIcon = Icon::lightMode;
  s.themeLabel = QStringLiteral("Theme: Light");
  return s;
}

TEST(AuthStageViewTest, LaysOutByWidthAndMirrorsInArabic) {
  ReducedMotion still(true);
  for (const bool arabic : {false, true}) {
    Host host(arabic);
    auto* stage = new AuthStageView(&host.root);
    stage->setSwitches(switchesFor(arabic));
    auto* body = new QLabel(QStringLiteral("body"));
    body->setMinimumHeight(200);
    stage->setBody(body);
    // isVisible is true only when the ancestors are visible too, so the root must be shown before
    // the showcase can be checked.
    host.root.show();
    struct Case {
      int width;
      bool showcase;
      int lockupHeight;
      int cardInset;  // the card's distance from the main column's edge (narrow: 14)
    };
    // One stage passes through all four widths in turn, so the showcase must also disappear again
    // after 960. An inset of -1 skips the left edge check.
    for (const Case c : {Case{960, true, 36, -1}, Case{959, false, 36, -1},
                         Case{399, false, 32, 14}, Case{400, false, 36, 28}}) {
      host.root.resize(c.width, 700);
      stage->resize(c.width, 700);
      EXPECT_EQ(stage->showcase()->isVisible(), c.showcase) << c.width;
      EXPECT_EQ(stage->lockup()->lockupHeight(), c.lockupHeight) << c.width;
      const QRect card = stage->card()->geometry();
      if (c.cardInset >= 0) {
        EXPECT_EQ(card.left(), c.cardInset) << c.width;
      }
      EXPECT_LE(card.width(), 452);
      const QRect lockup = stage->lockup()->geometry();
      const QRect language = stage->languageSwitch()->geometry();
      const QRect theme = stage->themeSwitch()->geometry();
      EXPECT_EQ(theme.size(), QSize(36, 36));
      if (arabic) {
        // Right to left: lockup, theme switch, language switch.
        EXPECT_GT(lockup.left(), theme.right()) << c.width;
        EXPECT_GT(theme.left(), language.right()) << c.width;
      } else {
        EXPECT_LT(lockup.right(), theme.left()) << c.width;
        EXPECT_LT(theme.right(), language.left()) << c.width;
      }
      if (c.showcase) {
        const QRect panel = stage->showcase()->geometry();
        // The showcase takes 5 of 11 parts: 960 * 5 / 11 is 436.36, rounded to 436.
        EXPECT_EQ(panel.width(), int(std::round(960.0 * 5 / 11)));
        // QRect::right() is left + width - 1, so a panel touching the right edge of a 960 wide
        // stage ends at 959. In Arabic it spans 524 to 959.
        EXPECT_EQ(arabic ? panel.right() : panel.left(), arabic ? 959 : 0) << arabic;
        EXPECT_LE(stage->introCard()->width(), 428);
      }
    }
    // The lockup still reads left to right in Arabic: the mark starts at its left edge.
    EXPECT_EQ(stage->lockup()->layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
  }
}

TEST(AuthStageViewTest, LanguageSwitchLabelAndAccessibleNameInBothLanguages) {
  for (const bool arabic : {false, true}) {
    Host host(arabic);
    auto* stage = new AuthStageView(&host.root);
    stage->setSwitches(switchesFor(arabic));
    EXPECT_EQ(stage->languageSwitch()->text(),
              arabic ? QStringLiteral("English") : QString::fromUtf8("العربية"));
    // Unlike the visible label, this name isn't part of the switches passed in; it comes from the
    // catalogue and is in the current language, while the label names the other one.
    EXPECT_EQ(stage->languageSwitch()->accessibleName(),
              arabic ? QString::fromUtf8("تغيير اللغة") : QStringLiteral("Change language"));
    EXPECT_EQ(stage->themeSwitch()->toolTip(), QStringLiteral("Theme: Light"));
    int pressed = 0;
    AuthStageSwitches s = switchesFor(arabic);
    s.onLanguage = [&] { ++pressed; };
    // Adding 10 here and 1 above tells the handlers apart: one call of each gives 11, while a
    // doubled call would give 12 or 21.
    s.onTheme = [&] { pressed += 10; };
    stage->setSwitches(s);
    stage->languageSwitch()->click();
    stage->themeSwitch()->click();
    EXPECT_EQ(pressed, 11);
  }
  // A language change re-reads the catalogue's name.
  Host host(false);
  auto* stage = new AuthStageView(&host.root);
  stage->setSwitches(switchesFor(false));
  // The switches aren't set again after this, so the new accessible name can only come from the
  // stage reacting to the language change.
  host.switchTo(true, Brightness::light);
  EXPECT_EQ(stage->languageSwitch()->accessibleName(), QString::fromUtf8("تغيير اللغة"));
}

TEST(AuthStageViewTest, ShortCardsSitInTheMiddleAndTallCardsScroll) {
  ReducedMotion still(true);
  Host host(false);
  auto* stage = new AuthStageView(&host.root);
  auto* body = new QLabel(QStringLiteral("body"));
  body->setFixedHeight(100);
  stage->setBody(body);
  host.root.show();
  stage->resize(700, 800);
  const QRect card = stage->card()->geometry();
  const int viewport = stage->scrollArea()->viewport()->height();
  // The card is centred in what remains of the viewport after 20 above and 28 below. For a
  // viewport 700 high the middle is 20 + 652 / 2 = 346; the tolerance of 2 absorbs whole-pixel
  // rounding.
  EXPECT_NEAR(card.center().y(), 20 + (viewport - 20 - 28) / 2.0, 2);
  EXPECT_EQ(card.height(), 3 + 26 + 100 + 24);
  // The body's position is relative to the card: 26 from the left, 29 from the top, and 26 kept
  // free on either side.
  EXPECT_EQ(body->geometry(), QRect(26, 3 + 26, card.width() - 52, 100));
  body->setFixedHeight(2000);
  // The new minimum height reaches the parents through a posted layout request, so events must run
  // before the geometry is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(stage->card()->height(), 3 + 26 + 2000 + 24);
  EXPECT_EQ(stage->card()->y(), 20);
  EXPECT_GT(stage->scrollArea()->verticalScrollBar()->maximum(), 0);
  // Scrolls away from the top first, as scrollToTop would otherwise have nothing to undo. The
  // content is over 2000 high in a stage of 800, so 500 is within the scroll range.
  stage->scrollArea()->verticalScrollBar()->setValue(500);
  const QRect header = stage->header()->geometry();
  stage->scrollToTop();
  EXPECT_EQ(stage->scrollArea()->verticalScrollBar()->value(), 0);
  EXPECT_EQ(stage->header()->geometry(), header);  // the header stays in place
}

TEST(SignInThemeTest, OverridesTheButtonsAndFields) {
  for (const bool arabic : {false, true}) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
      const AppTheme t = buildSignInTheme(arabic, b);
      const AppPalette p = paletteOfTheme(t);
      EXPECT_EQ(t.arabic, arabic);
      EXPECT_EQ(t.brightness, b);
      EXPECT_EQ(t.components.filled.background, p.accent);
      EXPECT_EQ(t.components.filled.minHeight, 50);
      EXPECT_TRUE(t.components.filled.fullWidth);
      EXPECT_EQ(t.components.filled.text.size, 15);
      EXPECT_EQ(t.components.filled.text.weight, 700);
      // Arabic letters join, and extra spacing would pull them apart, so the tightening applies to
      // English only.
      EXPECT_EQ(*t.components.filled.text.letterSpacing, arabic ? 0.0 : -0.1);
      // The disabled fill keeps 45 percent of the accent's alpha: an opaque accent of 255 gives
      // 114.75, rounded to 115.
      EXPECT_EQ(qAlpha(*t.components.filled.disabledBackground),
                int(std::lround(qAlpha(p.accent) * 0.45)));
      EXPECT_EQ(t.components.outlined.side.color, p.borderStrong);
      EXPECT_EQ(t.components.outlined.text.size, 14.5);
      EXPECT_EQ(t.components.text.paddingH, 10);
      EXPECT_EQ(t.components.input.focused.width, 1.6);
      EXPECT_EQ(t.components.input.focused.color, p.focusRing);
      EXPECT_EQ(t.components.input.contentPaddingV, 15);
      EXPECT_EQ(t.components.input.errorMaxLines, 3);
    }
  }
}

TEST(SignInThemeTest, GoogleLogoIsOurAsset) {
  const QPixmap logo = googleLogo(2.0);
  ASSERT_FALSE(logo.isNull());
  // A pixel ratio of 2.0 doubles the pixels but not the size on screen: 19 logical units become 38
  // device pixels.
  EXPECT_EQ(logo.size(), QSize(38, 38));
  EXPECT_EQ(logo.deviceIndependentSize(), QSizeF(19, 19));
}

}  // namespace
}  // namespace lumora
