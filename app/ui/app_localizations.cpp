/*
 * Turns a locale into one of two fixed text catalogues and serves it to a widget tree. The locale
 * is reduced to its language code, the code picks the English or Arabic catalogue, and both read
 * one table by key, while texts with a count are put together in code. A scope object hosted by a
 * widget points at the current catalogue, and widgets find it by walking up their parents. On a
 * switch of language the pointer moves first and the widgets are told afterwards, so their
 * handlers already read the new texts.
 */
#include "app/ui/app_localizations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <array>

namespace lumora {
namespace {

// Built from the same macro list as AppTextKey, so an entry's position equals its key's value;
// text() relies on this and indexes without a search.
constexpr AppTextEntry kEntries[] = {
#define LUMORA_APP_TEXT_ENTRY(key, english, arabic) {#key, english, arabic},
    LUMORA_APP_TEXTS(LUMORA_APP_TEXT_ENTRY)
#undef LUMORA_APP_TEXT_ENTRY
};

// The canonical language code of a locale; QLocale already maps deprecated codes ("iw", "in")
// to their current languages.
QString languageCode(const QLocale& locale) {
  // Neither value names a real language, so the empty code matches no catalogue: isSupported()
  // answers false and the lookup throws.
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) {
    return QString();
  }
  return QLocale::languageToCode(locale.language());
}

}  // namespace

std::span<const AppTextEntry> appTextEntries() {
  return kEntries;
}

// lookupAppLocalizations() tests the codes on its own, so a language added in only one of the two
// places makes isSupported() and load() disagree.
const QStringList& appSupportedLanguages() {
  static const QStringList languages{QStringLiteral("ar"), QStringLiteral("en")};
  return languages;
}

AppLocalizations::AppLocalizations(bool arabic)
    : arabic_(arabic), localeName_(arabic ? QStringLiteral("ar") : QStringLiteral("en")) {}

// Made on the first call and the only English instance; setLocale() compares addresses and depends
// on that.
const AppLocalizations& AppLocalizations::english() {
  static const AppLocalizations catalogue(false);
  return catalogue;
}

const AppLocalizations& AppLocalizations::arabic() {
  static const AppLocalizations catalogue(true);
  return catalogue;
}

QString AppLocalizations::text(AppTextKey key) const {
  const auto index = static_cast<std::size_t>(key);
  // The unsigned cast turns a negative key into a huge index, so this one comparison catches both
  // ends of the range.
  if (index >= std::size(kEntries)) {
    return QString();
  }
  return QString::fromUtf8(arabic_ ? kEntries[index].arabic : kEntries[index].english);
}

QString AppLocalizations::gradeValue(const QString& grade) const {
  return (arabic_ ? QStringLiteral("الصف ") : QStringLiteral("Grade ")) + grade;
}

QString countText(long long count, const QString& one, const QString& other) {
  // Only exactly 1 takes the singular: 0 gives "0 pts".
  return QString::number(count) + u' ' + (count == 1 ? one : other);
}

// The whole count is compared, not its last digits: 3 and 10 are few, while 0, 11 and 103 are
// other.
ArabicPlural arabicPluralOf(long long count) {
  if (count == 1) {
    return ArabicPlural::one;
  }
  if (count == 2) {
    return ArabicPlural::two;
  }
  if (count >= 3 && count <= 10) {
    return ArabicPlural::few;
  }
  return ArabicPlural::other;
}

QString AppLocalizations::questionsLeft(int count) const {
  if (!arabic_) {
    return countText(count, QStringLiteral("question left"), QStringLiteral("questions left"));
  }
  // One and two are expressed by the noun itself, without a digit; from 3 on, and for 0, the
  // number is written in front.
  switch (arabicPluralOf(count)) {
    case ArabicPlural::one:
      return QStringLiteral("سؤال واحد متبقي");
    case ArabicPlural::two:
      return QStringLiteral("سؤالان متبقيان");
    case ArabicPlural::few:
      return QString::number(count) + QStringLiteral(" أسئلة متبقية");
    case ArabicPlural::other:
      break;
  }
  return QString::number(count) + QStringLiteral(" سؤال متبقي");
}

QString AppLocalizations::questionCount(int count) const {
  if (!arabic_) {
    return countText(count, QStringLiteral("Q"), QStringLiteral("Qs"));
  }
  switch (arabicPluralOf(count)) {
    case ArabicPlural::one:
      return QStringLiteral("سؤال واحد");
    case ArabicPlural::two:
      return QStringLiteral("سؤالان");
    case ArabicPlural::few:
      return QString::number(count) + QStringLiteral(" أسئلة");
    case ArabicPlural::other:
      break;
  }
  return QString::number(count) + QStringLiteral(" سؤال");
}

QString AppLocalizations::questionsProgress(int solved, int goal) const {
  return QString::number(solved) + QStringLiteral(" / ") + QString::number(goal) +
         (arabic_ ? QStringLiteral(" سؤال") : QStringLiteral(" Questions"));
}

QString AppLocalizations::passageCount(int count) const {
  if (!arabic_) {
    return count == 1 ? QStringLiteral("1 Passage")
                      : QString::number(count) + QStringLiteral(" Passages");
  }
  switch (arabicPluralOf(count)) {
    case ArabicPlural::one:
      return QStringLiteral("قطعة واحدة");
    case ArabicPlural::two:
      return QStringLiteral("قطعتان");
    case ArabicPlural::few:
      return QString::number(count) + QStringLiteral(" قطع");
    case ArabicPlural::other:
      break;
  }
  return QString::number(count) + QStringLiteral(" قطعة");
}

QString AppLocalizations::unsentAnswersWarning(int count) const {
  if (!arabic_) {
    return count == 1
               ? QStringLiteral(
                     "1 answer on this device has not been sent yet. Lumora "
                     "will try to send it before logging out; if it cannot be "
                     "sent, it will be lost.")
               : QString::number(count) + QStringLiteral(
                                              " answers on this device have not been sent yet. "
                                              "Lumora will try to send them before logging out; "
                                              "any that cannot be sent will be lost.");
  }
  // one, two, few (3 to 10), and every other count.
  if (count == 1) {
    // A complete sentence of its own, because its ending also agrees with the single answer; the
    // other counts share the tail below.
    return QStringLiteral(
        "لم تُرسَل إجابة واحدة على هذا الجهاز بعد. سيحاول Lumora إرسالها قبل "
        "تسجيل الخروج، وإن تعذّر ذلك فستُفقد.");
  }
  const QString rest = QStringLiteral(
      " على هذا الجهاز بعد. سيحاول Lumora إرسالها قبل تسجيل "
      "الخروج، وما يتعذّر إرساله سيُفقد.");
  if (count == 2) {
    return QStringLiteral("لم تُرسَل إجابتان") + rest;
  }
  // The range repeats the few form of arabicPluralOf() and must change with it: 7 takes the plural
  // noun, 11 the singular.
  return QStringLiteral("لم تُرسَل ") + QString::number(count) +
         (count >= 3 && count <= 10 ? QStringLiteral(" إجابات") : QStringLiteral(" إجابة")) + rest;
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) {
  return appSupportedLanguages().contains(languageCode(locale));
}

const AppLocalizations& AppLocalizationsDelegate::load(const QLocale& locale) {
  return lookupAppLocalizations(locale);
}

const AppLocalizations& lookupAppLocalizations(const QLocale& locale) {
  const QString code = languageCode(locale);
  if (code == QStringLiteral("ar")) {
    return AppLocalizations::arabic();
  }
  if (code == QStringLiteral("en")) {
    return AppLocalizations::english();
  }
  throw UnsupportedLocaleError(
      "AppLocalizations.delegate failed to load unsupported locale \"" +
      locale.bcp47Name().toStdString() +
      "\". This is likely an issue with the localizations generation tool.");
}

// The host must not be null and owns the scope as its child. No LanguageChange is sent here, only
// the direction is set.
AppLocalizationScope::AppLocalizationScope(QWidget* host, const QLocale& locale)
    : QObject(host), host_(host), current_(&lookupAppLocalizations(locale)) {
  setObjectName(QStringLiteral("AppLocalizationScope"));
  host_->setLayoutDirection(current_->layoutDirection());
}

void AppLocalizationScope::setLocale(const QLocale& locale) {
  // Looked up before anything changes: an unsupported locale throws and leaves the scope as it
  // was.
  const AppLocalizations& next = lookupAppLocalizations(locale);
  // Going from en_US to en_GB finds the same catalogue, so no widget rebuilds its texts.
  if (&next == current_) {
    return;
  }
  current_ = &next;
  apply();
}

void AppLocalizationScope::apply() {
  host_->setLayoutDirection(current_->layoutDirection());
  // A widget hands LanguageChange on to its children itself.
  QEvent event(QEvent::LanguageChange);
  // Delivered before the call returns, so the event can live on the stack and the signal's
  // listeners run after the widgets have handled the change.
  QCoreApplication::sendEvent(host_, &event);
  emit localizationsChanged();
}

AppLocalizationScope* AppLocalizationScope::of(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    // Only direct children count; a deeper search could return a scope hosted by some widget
    // further down, which does not apply to this one.
    if (auto* scope = w->findChild<AppLocalizationScope*>(QString(), Qt::FindDirectChildrenOnly)) {
      return scope;
    }
  }
  return nullptr;
}

const AppLocalizations& appLocalizationsOf(const QWidget* widget) {
  const AppLocalizations* catalogue = maybeAppLocalizationsOf(widget);
  if (catalogue == nullptr) {
    throw std::logic_error("appLocalizationsOf: no AppLocalizationScope above this widget");
  }
  return *catalogue;
}

// A returned pointer stays valid after a switch but still means the old language, so callers ask
// again on each change.
const AppLocalizations* maybeAppLocalizationsOf(const QWidget* widget) {
  AppLocalizationScope* scope = AppLocalizationScope::of(widget);
  return scope ? &scope->localizations() : nullptr;
}

}  // namespace lumora
