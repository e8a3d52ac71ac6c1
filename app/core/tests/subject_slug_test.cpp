#include <gtest/gtest.h>

#include "app/core/subject_slug.h"

namespace lumora {
namespace {

struct TextCase {
  const char* input;
  const char* expected;
};

TEST(SubjectSlugTest, NormalizesSlugs) {
  const TextCase cases[] = {
      {"  Physics (AR)  ", "physics_ar"},
      {"Earth Science", "earth_science"},
      {"math-2", "math-2"},
      {"__Bio__", "bio"},
      {"!!! ???", "subject"},
      {"", "subject"},
      {"Chemie für Alle", "chemie_f_r_alle"},
      {"a//b", "a_b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeSubjectSlug(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
        << c.input;
  }
}

TEST(SubjectSlugTest, TakesTheImageTypeFromTheAddress) {
  const TextCase cases[] = {
      {"https://cdn.test/icons/math.JPEG?token=abc.webp", "jpg"},
      {"https://cdn.test/icons/math.jpg", "jpg"},
      {"https://cdn.test/icons/a.webp?x=1", "webp"},
      {"https://cdn.test/icons/a.GIF", "gif"},
      {"https://cdn.test/icons/a.svg", "svg"},
      {"https://cdn.test/icons/a", "png"},
      {"https://cdn.test/icons/a.png", "png"},
      {"jpg", "png"},
      {"", "png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(imageExtensionOf(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
        << c.input;
  }
}

TEST(SubjectSlugTest, FindsBuiltInImagesByKey) {
  const TextCase cases[] = {
      {"Earth Science", "geology"}, {"earth-science", "geology"}, {" BIOLOGY ", "biology"},
      {"science_ar", "biology"},    {"German", "deutsch"},        {"math_ar", "math"},
      {"Mathematics", "math"},      {"mechanics", "mechanics"},   {"physics", "physics"},
      {"english", "english"},       {"french", "french"},         {"chemistry", "chemistry"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(builtInSubjectImageAsset(QString::fromUtf8(c.input)),
              QStringLiteral("assets/branding/subject_%1.png").arg(QString::fromUtf8(c.expected)))
        << c.input;
  }
  for (const char* none : {"Math 2", "earth__science", "geo", "", "science ar x"}) {
    EXPECT_EQ(builtInSubjectImageAsset(QString::fromUtf8(none)), std::nullopt) << none;
  }
}

TEST(SubjectSlugTest, DerivesNamesAndInitialsFromAnEmail) {
  struct Case {
    const char* email;
    const char* name;
    const char* initials;
  };
  const Case cases[] = {
      {"", "Student", "ST"},
      {"sara.ahmed@school.test", "Sara", "SA"},
      {"omar@school.test", "Omar", "OM"},
      {"x@school.test", "X", "X"},
      {"@school.test", "Student", "ST"},
      {"._-@school.test", "Student", "ST"},
      {"--lina__m@x", "Lina", "LM"},
      {"noatsign", "Noatsign", "NO"},
      {"a.b.c@x", "A", "AB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(displayNameFromEmail(QString::fromUtf8(c.email)), QString::fromUtf8(c.name))
        << c.email;
    EXPECT_EQ(initialsFromEmail(QString::fromUtf8(c.email)), QString::fromUtf8(c.initials))
        << c.email;
  }
}

}  // namespace
}  // namespace lumora
