#pragma once

// The checks of the sign-in and sign-up fields. Each rule is a field validator (a message in
// the catalogue's language, or none when valid) and, for the sign-up steps, a yes/no test.
// Lengths count UTF-16 units; trimming removes white space at both ends.

#include <QString>

#include <optional>

namespace lumora {

class AppLocalizations;

inline constexpr int kMaxEmailLength = 254;
inline constexpr int kMaxFullNameLength = 200;
inline constexpr int kMaxGoogleFullNameLength = 160;
inline constexpr int kMinPhoneLength = 7;
inline constexpr int kMaxPhoneLength = 20;
inline constexpr int kMinPasswordLength = 8;

bool isValidEmail(const QString& text);
bool isValidPhone(const QString& text);
bool isValidFullName(const QString& text, bool googleProfile);
bool isValidNewPassword(const QString& text);

using FieldMessage = std::optional<QString>;

namespace validators {
// Not empty; spaces alone pass.
FieldMessage requiredText(const AppLocalizations& l, const QString& text);
FieldMessage email(const AppLocalizations& l, const QString& text);
FieldMessage fullName(const AppLocalizations& l, const QString& text, bool googleProfile);
FieldMessage phone(const AppLocalizations& l, const QString& text);
FieldMessage newPassword(const AppLocalizations& l, const QString& text);
// Equal to the stored password, untrimmed.
FieldMessage passwordConfirmation(const AppLocalizations& l, const QString& text,
                                  const QString& password);
FieldMessage requiredChoice(const AppLocalizations& l, bool chosen);
}  // namespace validators

}  // namespace lumora
