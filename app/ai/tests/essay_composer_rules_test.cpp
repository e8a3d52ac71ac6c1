// The composer's rules: word counts, when an answer may be sent, the word label, and the
// texts of an attached photo.

#include <gtest/gtest.h>

#include "app/ai/essays/essay_composer_rules.h"

namespace lumora::essays {
namespace {

TEST(EssayComposerRulesTest, CountsWordsBetweenAnyWhiteSpace) {
  // The fourth case splits on a no-break space, a line separator, an ideographic space and a thin
  // space, so splitting on ASCII blanks alone would fail it.
  const struct {
    QString text;
    int words;
  } cases[] = {
      {QStringLiteral("one  two\tthree\n"), 3},
      {QStringLiteral("   "), 0},
      {QString(), 0},
      {QStringLiteral("a\u00A0b\u2028c\u3000d\u2009e"), 5},
      {QStringLiteral("\u200Bword"), 1},  // a zero-width space is no white space
      {QStringLiteral("  single  "), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(countEssayWords(c.text), c.words) << c.text.toStdString();
  }
}

// Gives exactly n one-letter words, so a case can sit right at the minimum, such as 149 and 150 of
// 150.
QString wordsOf(int n) {
  QStringList list;
  for (int i = 0; i < n; ++i) {
    list.append(QStringLiteral("w"));
  }
  return list.join(u' ');
}

TEST(EssayComposerRulesTest, SubmitRuleAndWordLabel) {
  const struct {
    const char* name;
    // Filled by position: text allowed, image allowed, minimum words, submitting, quota reached,
    // optimizing, has photo, text. Most are plain bools, so a swapped pair still compiles and
    // quietly tests something else.
    EssayComposerInputs in;
    bool submit;
    QString label;
    // Amber marks a minimum not yet met and is separate from the submit rule: with no minimum and
    // no text, sending is refused but the label stays plain.
    bool amber;
  } cases[] = {
      {"149 of 150, no photo",
       {true, true, 150, false, false, false, false, wordsOf(149)},
       false,
       QStringLiteral("149 / 150+ words"),
       true},
      {"149 of 150 with a photo",
       {true, true, 150, false, false, false, true, wordsOf(149)},
       true,
       QStringLiteral("149 / 150+ words"),
       false},
      {"150 of 150",
       {true, true, 150, false, false, false, false, wordsOf(150)},
       true,
       QStringLiteral("150 / 150+ words"),
       false},
      {"no minimum, nothing",
       {true, true, 0, false, false, false, false, QString()},
       false,
       QStringLiteral("0 words"),
       false},
      {"no minimum, one word",
       {true, true, 0, false, false, false, false, QStringLiteral("hi")},
       true,
       QStringLiteral("1 word"),
       false},
      {"text not allowed, draft",
       {false, true, 0, false, false, false, false, wordsOf(5)},
       false,
       QStringLiteral("5 words"),
       false},
      {"photo not allowed",
       {true, false, 10, false, false, false, true, QString()},
       false,
       QStringLiteral("0 / 10+ words"),
       true},
      {"submitting",
       {true, true, 0, true, false, false, false, wordsOf(3)},
       false,
       QStringLiteral("3 words"),
       false},
      {"quota reached",
       {true, true, 0, false, true, false, true, wordsOf(3)},
       false,
       QStringLiteral("3 words"),
       false},
      {"optimizing",
       {true, true, 0, false, false, true, false, wordsOf(3)},
       false,
       QStringLiteral("3 words"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canSubmitEssayAnswer(c.in), c.submit);
    const int n = countEssayWords(c.in.text);
    EXPECT_EQ(essayWordLabel(n, c.in.minWords), c.label);
    // A photo lifts the warning only where the question takes photos. In "photo not allowed" one
    // is attached, yet 0 of 10 words still warns.
    EXPECT_EQ(essayWordLabelWarns(n, c.in.minWords, c.in.hasPhoto && c.in.imageAllowed), c.amber);
  }
}

TEST(EssayComposerRulesTest, PhotoNamesAndSizes) {
  // The name is trimmed and its last extension replaced, so "my.answer.webp" keeps its first dot.
  // A leading dot starts no extension, and a blank name gets a fixed one.
  const std::pair<QString, QString> names[] = {
      {QStringLiteral("IMG_0412.PNG"), QStringLiteral("IMG_0412.jpg")},
      {QStringLiteral("scan"), QStringLiteral("scan.jpg")},
      {QStringLiteral(".hidden"), QStringLiteral(".hidden.jpg")},
      {QStringLiteral("   "), QStringLiteral("handwritten_answer.jpg")},
      {QStringLiteral(" my.answer.webp "), QStringLiteral("my.answer.jpg")},
  };
  for (const auto& [in, out] : names) {
    EXPECT_EQ(essayPhotoFileName(in), out) << in.toStdString();
  }
  // The unit is chosen from the byte count before rounding, so 1048575 still shows as 1024 KB and
  // one byte more as 1.00 MB. KB are rounded to whole numbers, and MB keep two decimals: 4000000 /
  // 1048576 = 3.81.
  const std::pair<std::int64_t, QString> sizes[] = {
      {0, QStringLiteral("0 B")},           {1023, QStringLiteral("1023 B")},
      {1024, QStringLiteral("1 KB")},       {100000, QStringLiteral("98 KB")},
      {1048575, QStringLiteral("1024 KB")}, {1048576, QStringLiteral("1.00 MB")},
      {1572864, QStringLiteral("1.50 MB")}, {4000000, QStringLiteral("3.81 MB")},
  };
  for (const auto& [bytes, text] : sizes) {
    EXPECT_EQ(formatEssayPhotoSize(bytes), text) << bytes;
  }
  // The second argument is the size before optimizing; without it the line shows the upload limit
  // instead.
  EXPECT_EQ(essayPhotoSizeLine(100000, std::nullopt), QStringLiteral("98 KB / 5 MB limit"));
  EXPECT_EQ(essayPhotoSizeLine(300000, 4000000), QStringLiteral("293 KB (optimized from 3.81 MB)"));
}

}  // namespace
}  // namespace lumora::essays
