#pragma once

// The bilingual text catalogue: one fixed English and one fixed Arabic variant, chosen by
// locale. Screens read their catalogue through appLocalizationsOf(widget); the app root owns
// the AppLocalizationScope that provides it and switches the language at run time.

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <span>
#include <stdexcept>

#include "app/ui/app_localizations_texts.h"

class QWidget;

namespace lumora {

// An English count with its noun: "1 pt", "2 pts".
QString countText(long long count, const QString& one, const QString& other);

// The catalogue's Arabic plural forms: one, two, few (3 to 10) and every other count.
enum class ArabicPlural { one, two, few, other };
ArabicPlural arabicPluralOf(long long count);

// The keys of the plain texts, in table order.
enum class AppTextKey : int {
#define LUMORA_APP_TEXT_KEY(key, english, arabic) key,
  LUMORA_APP_TEXTS(LUMORA_APP_TEXT_KEY)
#undef LUMORA_APP_TEXT_KEY
};

struct AppTextEntry {
  const char* key;
  const char* english;  // UTF-8
  const char* arabic;   // UTF-8
};

// Every plain text of the catalogue, indexed by AppTextKey.
std::span<const AppTextEntry> appTextEntries();

// The languages offered: "ar", "en".
const QStringList& appSupportedLanguages();

class AppLocalizations {
 public:
  static const AppLocalizations& english();
  static const AppLocalizations& arabic();

  // "en" or "ar".
  const QString& localeName() const { return localeName_; }
  bool isArabic() const { return arabic_; }
  Qt::LayoutDirection layoutDirection() const {
    return arabic_ ? Qt::RightToLeft : Qt::LeftToRight;
  }

  QString text(AppTextKey key) const;

#define LUMORA_APP_TEXT_GETTER(key, english, arabic) \
  QString key() const {                              \
    return text(AppTextKey::key);                    \
  }
  LUMORA_APP_TEXTS(LUMORA_APP_TEXT_GETTER)
#undef LUMORA_APP_TEXT_GETTER

  // "Grade " followed by the grade.
  QString gradeValue(const QString& grade) const;
  // The count followed by " question left" or " questions left", by the language's plural rule.
  QString questionsLeft(int count) const;
  // The count followed by " Q" or " Qs", by the language's plural rule.
  QString questionCount(int count) const;
  // The daily number of reading passages, by the language's plural rule.
  QString passageCount(int count) const;
  // "<solved> / <goal> Questions" for the day's goal.
  QString questionsProgress(int solved, int goal) const;
  // The sign-out warning about answers recorded on this device and not yet sent.
  QString unsentAnswersWarning(int count) const;

  AppLocalizations(const AppLocalizations&) = delete;
  AppLocalizations& operator=(const AppLocalizations&) = delete;

 private:
  explicit AppLocalizations(bool arabic);
  bool arabic_;
  QString localeName_;
};

// Raised when a catalogue is asked for a language it does not have.
class UnsupportedLocaleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The loader the app root registers: supports the locales whose language is "ar" or "en".
class AppLocalizationsDelegate {
 public:
  static bool isSupported(const QLocale& locale);
  // The catalogue of the locale, at once; UnsupportedLocaleError for any other language.
  static const AppLocalizations& load(const QLocale& locale);
};

// The variant of a locale: "ar" gives Arabic, "en" English (regions ignored; deprecated codes
// map to their current ones); throws UnsupportedLocaleError otherwise.
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);

// The localisation scope of a widget tree. It is a child of its host widget; every widget
// below the host reads it through appLocalizationsOf. setLocale switches the catalogue,
// mirrors the host for Arabic and sends QEvent::LanguageChange to the host and every widget
// below it, so screens rebuild their texts in changeEvent (or on localizationsChanged).
class AppLocalizationScope : public QObject {
  Q_OBJECT

 public:
  AppLocalizationScope(QWidget* host, const QLocale& locale);

  const AppLocalizations& localizations() const { return *current_; }
  void setLocale(const QLocale& locale);

  // The scope of the nearest ancestor (or the widget itself) that hosts one, or nullptr.
  static AppLocalizationScope* of(const QWidget* widget);

 signals:
  void localizationsChanged();

 private:
  void apply();
  QWidget* host_;
  const AppLocalizations* current_;
};

// The catalogue of the nearest scope. Without one this is a programming error: it throws
// std::logic_error.
const AppLocalizations& appLocalizationsOf(const QWidget* widget);

// The catalogue of the nearest scope, or nullptr (only the sidebar's toggle tolerates this).
const AppLocalizations* maybeAppLocalizationsOf(const QWidget* widget);

}  // namespace lumora
