/*
 * Checks the English and Arabic text catalogues, from the table of plain texts through count and
 * placeholder methods to the choice of a catalogue by locale. The later tests put an
 * AppLocalizationScope on a root widget and look it up from the widgets below: changing its locale
 * swaps the catalogue, turns the layout direction and sends a language change that makes a label
 * fetch its text again. Expected texts are written out, so rewording one in the catalogue means
 * changing it here too.
 */
#include "app/ui/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(AppLocalizationsTest, EveryKeyHasBothLanguages) {
  const auto entries = appTextEntries();
  // Adding or removing a plain key changes this number, so it has to be updated along with the
  // table.
  EXPECT_EQ(entries.size(), 166u);  // plus the keys with a placeholder or plural form
  QSet<QString> keys;
  QSet<QString> englishTexts;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AppTextEntry& e = entries[i];
    SCOPED_TRACE(e.key);
    EXPECT_FALSE(keys.contains(QString::fromUtf8(e.key)));
    keys.insert(QString::fromUtf8(e.key));
    // The row number is cast to the key, so the table's rows and the AppTextKey enumerators must
    // stand in the same order.
    const auto key = static_cast<AppTextKey>(i);
    const QString en = AppLocalizations::english().text(key);
    const QString ar = AppLocalizations::arabic().text(key);
    EXPECT_FALSE(en.isEmpty());
    EXPECT_FALSE(ar.isEmpty());
    EXPECT_NE(en, ar);
    // Only English texts must be unique; two keys may share an Arabic text, as backToSignIn and
    // returnToSignIn do in the next test.
    EXPECT_FALSE(englishTexts.contains(en)) << "two keys share an English text";
    englishTexts.insert(en);
    // The Arabic variant is written in Arabic script (brand and product terms aside).
    bool hasArabicLetter = false;
    for (QChar c : ar) {
      hasArabicLetter = hasArabicLetter || (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF);
    }
    EXPECT_TRUE(hasArabicLetter) << ar.toStdString();
    // Placeholders and plurals are methods, never left in a text.
    EXPECT_FALSE(en.contains(QLatin1Char('{')) || ar.contains(QLatin1Char('{')));
  }
}

TEST(AppLocalizationsTest, SampleTextsAndSharedArabic) {
  const auto& en = AppLocalizations::english();
  const auto& ar = AppLocalizations::arabic();
  EXPECT_EQ(en.localeName(), "en");
  EXPECT_EQ(ar.localeName(), "ar");
  EXPECT_EQ(en.welcomeTitle(), QStringLiteral("Make room for\nyour next breakthrough."));
  EXPECT_EQ(ar.welcomeTitle(), QStringLiteral("خطوتك القادمة\nتبدأ بسؤال."));
  EXPECT_EQ(en.errorNetwork(),
            QString::fromUtf8("We couldn\u2019t connect. Check your connection and try again."));
  EXPECT_EQ(en.enterValidPhone(),
            QString::fromUtf8("Enter a valid phone number (7\u201320 characters)."));
  EXPECT_EQ(ar.newToLumora(), QStringLiteral("جديد في Lumora؟"));
  EXPECT_EQ(ar.taviskoTeam(), QStringLiteral("فريق تافيسكو"));
  EXPECT_EQ(en.expandSidebar(), "Expand sidebar");
  EXPECT_EQ(ar.collapseSidebar(), QStringLiteral("طي الشريط الجانبي"));
  // Two English keys, one Arabic text.
  EXPECT_NE(en.backToSignIn(), en.returnToSignIn());
  EXPECT_EQ(ar.backToSignIn(), ar.returnToSignIn());
  EXPECT_EQ(ar.backToSignIn(), QStringLiteral("العودة لتسجيل الدخول"));
}

TEST(AppLocalizationsTest, Placeholders) {
  const auto& en = AppLocalizations::english();
  const auto& ar = AppLocalizations::arabic();
  EXPECT_EQ(en.gradeValue("12"), "Grade 12");
  // The grade is inserted as the string it was given, so its digits stay 12 in Arabic instead of
  // becoming Arabic-Indic ones.
  EXPECT_EQ(ar.gradeValue("12"), QStringLiteral("الصف 12"));
}

// Counts read with their singular or plural noun: English one and other, Arabic by the
// catalogue's rule (one, two, 3 to 10, every other count).
TEST(AppLocalizationsTest, CountsTakeThePluralRule) {
  const auto& en = AppLocalizations::english();
  const auto& ar = AppLocalizations::arabic();
  struct Case {
    int count;
    const char* leftEn;
    const char* leftAr;
    const char* qsEn;
    const char* qsAr;
  };
  // The rows cover each branch of both rules. In Arabic 1 and 2 are expressed by the noun alone,
  // without a digit; 7 and 10 take the plural noun, while 0 and 35 take the singular form after
  // the digit. In English 0 takes the plural.
  const Case cases[] = {
      {0, "0 questions left", "0 سؤال متبقي", "0 Qs", "0 سؤال"},
      {1, "1 question left", "سؤال واحد متبقي", "1 Q", "سؤال واحد"},
      {2, "2 questions left", "سؤالان متبقيان", "2 Qs", "سؤالان"},
      {7, "7 questions left", "7 أسئلة متبقية", "7 Qs", "7 أسئلة"},
      {10, "10 questions left", "10 أسئلة متبقية", "10 Qs", "10 أسئلة"},
      {35, "35 questions left", "35 سؤال متبقي", "35 Qs", "35 سؤال"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(en.questionsLeft(c.count), QString::fromUtf8(c.leftEn));
    EXPECT_EQ(ar.questionsLeft(c.count), QString::fromUtf8(c.leftAr));
    EXPECT_EQ(en.questionCount(c.count), QString::fromUtf8(c.qsEn));
    EXPECT_EQ(ar.questionCount(c.count), QString::fromUtf8(c.qsAr));
  }
  EXPECT_EQ(countText(1, QStringLiteral("pt"), QStringLiteral("pts")), QStringLiteral("1 pt"));
  EXPECT_EQ(countText(0, QStringLiteral("pt"), QStringLiteral("pts")), QStringLiteral("0 pts"));
  // The singular is for exactly 1, not for a magnitude of 1, so -1 reads "pts".
  EXPECT_EQ(countText(-1, QStringLiteral("pt"), QStringLiteral("pts")), QStringLiteral("-1 pts"));
}

TEST(AppLocalizationsTest, PassagePluralRule) {
  struct Case {
    int count;
    const char* english;
    const char* arabic;
  };
  // The Arabic rule looks at the whole count and not at its last two digits: 103 takes the same
  // form as 11, not the plural used for 3. The rows 10 and 11 mark the edge of the plural range.
  const Case cases[] = {
      {0, "0 Passages", "0 قطعة"},       {1, "1 Passage", "قطعة واحدة"},
      {2, "2 Passages", "قطعتان"},       {3, "3 Passages", "3 قطع"},
      {10, "10 Passages", "10 قطع"},     {11, "11 Passages", "11 قطعة"},
      {20, "20 Passages", "20 قطعة"},    {99, "99 Passages", "99 قطعة"},
      {103, "103 Passages", "103 قطعة"}, {101, "101 Passages", "101 قطعة"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(AppLocalizations::english().passageCount(c.count), QString::fromUtf8(c.english));
    EXPECT_EQ(AppLocalizations::arabic().passageCount(c.count), QString::fromUtf8(c.arabic));
  }
}

TEST(AppLocalizationsTest, LocaleLookup) {
  EXPECT_EQ(appSupportedLanguages(), (QStringList{"ar", "en"}));
  // Addresses are compared, so the lookup has to return the one shared catalogue and not a copy.
  // Only the language counts: ar_EG and plain ar give the same object.
  EXPECT_EQ(&lookupAppLocalizations(QLocale("ar")), &AppLocalizations::arabic());
  EXPECT_EQ(&lookupAppLocalizations(QLocale("ar_EG")), &AppLocalizations::arabic());
  EXPECT_EQ(lookupAppLocalizations(QLocale("ar_SA")).localeName(), "ar");
  EXPECT_EQ(&lookupAppLocalizations(QLocale("en_GB")), &AppLocalizations::english());
  EXPECT_EQ(lookupAppLocalizations(QLocale("en_US")).localeName(), "en");
  EXPECT_TRUE(AppLocalizationsDelegate::isSupported(QLocale("en_US")));
  EXPECT_TRUE(AppLocalizationsDelegate::isSupported(QLocale("ar")));
  EXPECT_FALSE(AppLocalizationsDelegate::isSupported(QLocale("fr")));
  // Qt's C locale formats much like English but has its own language value, so it is not accepted
  // as English.
  EXPECT_FALSE(AppLocalizationsDelegate::isSupported(QLocale::c()));
  try {
    AppLocalizationsDelegate::load(QLocale("fr"));
    FAIL() << "no error";
  } catch (const UnsupportedLocaleError& error) {
    EXPECT_EQ(std::string(error.what()),
              "AppLocalizations.delegate failed to load unsupported locale \"fr\". This is likely "
              "an issue with the localizations generation tool.");
  }
}

// A screen that rebuilds its texts on a language change.
class CatalogueLabel : public QLabel {
 public:
  explicit CatalogueLabel(QWidget* parent) : QLabel(parent) {}
  // The lookup starts from this widget and throws when no scope is found, so the label needs its
  // parent in place before the first call.
  void rebuild() { setText(appLocalizationsOf(this).signIn()); }
  int changes = 0;

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::LanguageChange) {
      ++changes;
      rebuild();
    }
    QLabel::changeEvent(event);
  }
};

TEST(AppLocalizationScopeTest, SwitchesLanguageAtRunTime) {
  QWidget root;
  auto* scope = new AppLocalizationScope(&root, QLocale("en"));
  auto* page = new QWidget(&root);
  auto* label = new CatalogueLabel(page);
  label->rebuild();
  EXPECT_EQ(label->text(), "Sign in");
  EXPECT_EQ(root.layoutDirection(), Qt::LeftToRight);
  EXPECT_EQ(AppLocalizationScope::of(label), scope);

  int signals_ = 0;
  QObject::connect(scope, &AppLocalizationScope::localizationsChanged, [&] { ++signals_; });
  // The label is checked straight after this call, with no event loop in between, so the language
  // change has to be delivered before setLocale returns.
  scope->setLocale(QLocale("ar_EG"));
  EXPECT_EQ(label->text(), QStringLiteral("تسجيل الدخول"));
  EXPECT_EQ(label->changes, 1);
  EXPECT_EQ(signals_, 1);
  EXPECT_EQ(root.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(appLocalizationsOf(page).localeName(), "ar");

  // The same language again changes nothing; an unsupported one is refused and keeps Arabic.
  scope->setLocale(QLocale("ar"));
  EXPECT_EQ(label->changes, 1);
  // The refusal must come before anything is changed, or the widgets would be left with a
  // half-switched language.
  EXPECT_THROW(scope->setLocale(QLocale("de")), UnsupportedLocaleError);
  EXPECT_EQ(scope->localizations().localeName(), "ar");

  scope->setLocale(QLocale("en"));
  EXPECT_EQ(label->text(), "Sign in");
  // Two signals for four calls: ar_EG and en switched the language, while the repeated ar and the
  // refused de stayed silent.
  EXPECT_EQ(signals_, 2);
}

TEST(AppLocalizationScopeTest, MissingScope) {
  QWidget orphan;
  // The plain lookup treats a missing scope as a programming error, while the maybe form returns
  // null, also for a null widget, and leaves the choice to the caller.
  EXPECT_THROW(appLocalizationsOf(&orphan), std::logic_error);
  EXPECT_EQ(maybeAppLocalizationsOf(&orphan), nullptr);
  EXPECT_EQ(maybeAppLocalizationsOf(nullptr), nullptr);
}

}  // namespace
}  // namespace lumora
