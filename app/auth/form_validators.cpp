/*
 * Checks form input and turns failures into localized messages. The isValid functions hold the
 * rules and return a plain yes or no; the validators wrap them or test directly, and pass the
 * answer through unless().
 */
#include "app/auth/form_validators.h"

#include <QRegularExpression>

#include "app/ui/app_localizations.h"

namespace lumora {

namespace {

const QRegularExpression& emailPattern() {
  // Unicode properties make \s match every white-space character (no-break and wide spaces).
  static const QRegularExpression pattern(QStringLiteral(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

const QRegularExpression& phonePattern() {
  // Without the Unicode option, \d matches only 0 to 9. The pattern limits the characters;
  // isValidPhone() limits the length.
  static const QRegularExpression pattern(QStringLiteral(R"(^\+?[\d\s\-().]+$)"));
  return pattern;
}

// An empty result means the field is valid.
FieldMessage unless(bool valid, QString message) {
  if (valid) {
    return std::nullopt;
  }
  return message;
}

}  // namespace

bool isValidEmail(const QString& text) {
  // Length and pattern apply to the trimmed text, so outer spaces are accepted. The caller's
  // string is unchanged and must be trimmed separately before use.
  const QString trimmed = text.trimmed();
  return trimmed.size() <= kMaxEmailLength && emailPattern().match(trimmed).hasMatch();
}

bool isValidPhone(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.size() >= kMinPhoneLength && trimmed.size() <= kMaxPhoneLength &&
         phonePattern().match(trimmed).hasMatch();
}

bool isValidFullName(const QString& text, bool googleProfile) {
  const QString trimmed = text.trimmed();
  return !trimmed.isEmpty() &&
         trimmed.size() <= (googleProfile ? kMaxGoogleFullNameLength : kMaxFullNameLength);
}

bool isValidNewPassword(const QString& text) {
  // Spaces count towards the length, but a password of nothing but spaces fails.
  return text.size() >= kMinPasswordLength && !text.trimmed().isEmpty();
}

namespace validators {

FieldMessage requiredText(const AppLocalizations& l, const QString& text) {
  // The text is not trimmed, so a single space counts as filled in.
  return unless(!text.isEmpty(), l.pleaseCompleteThisField());
}

FieldMessage email(const AppLocalizations& l, const QString& text) {
  return unless(isValidEmail(text), l.enterValidEmail());
}

FieldMessage fullName(const AppLocalizations& l, const QString& text, bool googleProfile) {
  return unless(isValidFullName(text, googleProfile), l.enterFullName());
}

FieldMessage phone(const AppLocalizations& l, const QString& text) {
  return unless(isValidPhone(text), l.enterValidPhone());
}

FieldMessage newPassword(const AppLocalizations& l, const QString& text) {
  return unless(isValidNewPassword(text), l.newPasswordRule());
}

FieldMessage passwordConfirmation(const AppLocalizations& l, const QString& text,
                                  const QString& password) {
  // Compares exactly, including case and spaces. Two empty strings match, so emptiness has to be
  // caught by the password's own check.
  return unless(text == password, l.passwordsDontMatch());
}

FieldMessage requiredChoice(const AppLocalizations& l, bool chosen) {
  return unless(chosen, l.pleaseCompleteThisField());
}

}  // namespace validators

}  // namespace lumora
