/*
 * Checks the form rules at two levels: predicates that answer yes or no, and validators that
 * return a message from the given catalogue, or no value when the input is accepted. Tables of
 * inputs sit on both sides of each limit, and the last test pins the exact wording in English and
 * Arabic. Emails, phones and names are trimmed before they are judged, whereas passwords and
 * required texts are taken as typed.
 */
#include "app/auth/form_validators.h"

#include <gtest/gtest.h>

#include "app/ui/app_localizations.h"

namespace lumora {
namespace {

QString repeated(char c, int count) {
  return QString(count, QChar::fromLatin1(c));
}

// A valid address of exactly `length` UTF-16 units.
QString emailOfLength(int length) {
  // The tail is 12 units long, so a length of 254 gives 242 letters before it. Lengths below 13
  // would leave nothing before the at sign.
  const QString tail = QStringLiteral("@example.com");
  return repeated('a', length - int(tail.size())) + tail;
}

TEST(FormValidatorsTest, Email) {
  struct Case {
    QString text;
    bool valid;
  };
  // The limit of 254 applies after trimming: the padded address is 258 units long as typed and
  // still passes.
  const Case cases[] = {
      {QStringLiteral("student@example.com"), true},
      {QStringLiteral("  student@example.com \t"), true},  // trimmed first
      {QStringLiteral("a@b.c"), true},
      {QStringLiteral("student@example"), false},  // no dot after the at sign
      {QStringLiteral("student@example."), false},
      {QStringLiteral("student@.com"), false},
      {QStringLiteral("stu dent@example.com"), false},
      {QStringLiteral("@example.com"), false},
      {QStringLiteral("student@@example.com"), false},
      {QStringLiteral(""), false},
      {QStringLiteral("   "), false},
      {emailOfLength(254), true},
      {emailOfLength(255), false},
      {QStringLiteral("  ") + emailOfLength(254) + QStringLiteral("  "), true},
      // Unicode white space inside the address: no-break, em and ideographic spaces.
      {QString::fromUtf16(u"a\u00A0b@x.co"), false},
      {QString::fromUtf16(u"ab@x\u2003y.co"), false},
      {QString::fromUtf16(u"ab@x.c\u3000o"), false},
      {QString::fromUtf16(u"\u00A0ab@x.co\u3000"), true},  // around it: trimmed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidEmail(c.text), c.valid) << c.text.toStdString();
    // Ties the two levels together: a message must be present exactly when the predicate says no.
    EXPECT_EQ(validators::email(AppLocalizations::english(), c.text).has_value(), !c.valid);
  }
}

// The length runs from 7 to 20 after trimming, and a leading plus counts: a plus with 19 digits is
// 20 and passes, with 20 digits it is 21 and fails. The letter and inner plus cases have an
// allowed length, so they fail for their characters alone.
TEST(FormValidatorsTest, Phone) {
  struct Case {
    QString text;
    bool valid;
  };
  const Case cases[] = {
      {QStringLiteral("+20 (100) 123-45.67"), true},
      {QStringLiteral("0123456"), true},                 // 7
      {QStringLiteral("012345"), false},                 // 6
      {QStringLiteral("+1234567890123456789"), true},    // 20
      {QStringLiteral("+12345678901234567890"), false},  // 21
      {QStringLiteral("  0123456  "), true},             // trimmed to 7
      {QStringLiteral("01234a67"), false},
      {QStringLiteral("0123+4567"), false},  // plus only at the start
      {QStringLiteral("       "), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidPhone(c.text), c.valid) << c.text.toStdString();
  }
}

TEST(FormValidatorsTest, NamesPasswordsAndRequired) {
  EXPECT_TRUE(isValidFullName(repeated('n', 200), false));
  EXPECT_FALSE(isValidFullName(repeated('n', 201), false));
  // The flag selects a tighter limit: the same 200 letters that pass without it fail here, while
  // 160 pass.
  EXPECT_FALSE(isValidFullName(repeated('n', 200), true));
  EXPECT_TRUE(isValidFullName(repeated('n', 160), true));
  EXPECT_TRUE(
      isValidFullName(QStringLiteral("  ") + repeated('n', 200) + QStringLiteral(" "), false));
  EXPECT_FALSE(isValidFullName(QStringLiteral("    "), false));

  EXPECT_FALSE(isValidNewPassword(repeated(' ', 8)));
  // Shows that passwords aren't trimmed: seven spaces and an x count as 8, where trimming would
  // leave 1. One non-space character is enough.
  EXPECT_TRUE(isValidNewPassword(repeated(' ', 7) + QStringLiteral("x")));
  EXPECT_FALSE(isValidNewPassword(QStringLiteral("seven77")));

  const AppLocalizations& en = AppLocalizations::english();
  // Two spaces count as filled in, so only the empty string below gets the message.
  EXPECT_FALSE(validators::requiredText(en, QStringLiteral("  ")).has_value());
  EXPECT_EQ(validators::requiredText(en, QString()).value_or(QString()),
            QStringLiteral("Please complete this field."));
  EXPECT_EQ(validators::requiredChoice(en, false).value_or(QString()),
            QStringLiteral("Please complete this field."));
  EXPECT_FALSE(validators::requiredChoice(en, true).has_value());
  EXPECT_FALSE(
      validators::passwordConfirmation(en, QStringLiteral("secret12"), QStringLiteral("secret12"))
          .has_value());
  // The comparison is exact, so a trailing space in one of the two is a mismatch. value_or turns a
  // missing message into an empty string, which then fails the comparison instead of reading an
  // empty optional.
  EXPECT_EQ(
      validators::passwordConfirmation(en, QStringLiteral("secret12 "), QStringLiteral("secret12"))
          .value_or(QString()),
      QString::fromUtf8("The passwords don’t match."));
}

TEST(FormValidatorsTest, MessagesInBothLanguages) {
  struct Case {
    FieldMessage english;
    FieldMessage arabic;
    const char* englishText;
    const char* arabicText;
  };
  const AppLocalizations& en = AppLocalizations::english();
  const AppLocalizations& ar = AppLocalizations::arabic();
  const QString bad = QStringLiteral("x");
  // The input has to fail for a message to appear. The single letter fails as an email, phone and
  // password, but it would pass as a name or required text, so those get an empty string.
  const Case cases[] = {
      {validators::email(en, bad), validators::email(ar, bad), "Enter a valid email address.",
       "أدخل بريدًا إلكترونيًا صحيحًا."},
      {validators::phone(en, bad), validators::phone(ar, bad),
       "Enter a valid phone number (7–20 characters).", "أدخل رقم هاتف صحيحًا (٧–٢٠ حرفًا)."},
      {validators::fullName(en, QString(), false), validators::fullName(ar, QString(), false),
       "Enter your full name within the character limit.",
       "أدخل اسمك الكامل ضمن عدد الأحرف المسموح."},
      {validators::newPassword(en, bad), validators::newPassword(ar, bad),
       "Use at least 8 characters, including a non-space character.",
       "استخدم ٨ أحرف على الأقل، ولا تستخدم مسافات فقط."},
      {validators::requiredText(en, QString()), validators::requiredText(ar, QString()),
       "Please complete this field.", "يرجى إكمال هذا الحقل."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.english.value_or(QString()), QString::fromUtf8(c.englishText));
    EXPECT_EQ(c.arabic.value_or(QString()), QString::fromUtf8(c.arabicText));
  }
}

}  // namespace
}  // namespace lumora
