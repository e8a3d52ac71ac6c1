/*
 * Pins down how keepAtLineSide ties a label's text to the start or end of its line. One test looks
 * at the painted pixels, the other at the alignment the label reports while its parent's layout
 * direction is switched back and forth. Left and right as given mean leading and trailing, unless
 * AlignAbsolute fixes the side.
 */
#include "app/ui/label_alignment.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace lumora {
namespace {

// The leftmost column with ink.
int inkLeft(QWidget& w) {
  QImage image(w.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  w.render(&image);
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (qGray(image.pixel(x, y)) < 128) {
        return x;
      }
    }
  }
  // No ink at all; -1 also fails the check for more than 150, so a blank label can't pass.
  return -1;
}

// Drops the vertical flags and AlignAbsolute, so that a side compares equal whether or not it is
// pinned.
Qt::Alignment horizontal(const QLabel& label) {
  return label.alignment() & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter);
}

TEST(LabelAlignmentTest, AnEnglishTextStartsAtTheRightOfAnArabicLine) {
  for (const bool wrap : {false, true}) {
    QWidget parent;
    parent.setLayoutDirection(Qt::RightToLeft);
    parent.resize(300, 30);
    auto* label = new QLabel(QStringLiteral("Random Practice"), &parent);
    label->setWordWrap(wrap);
    label->resize(300, 30);
    keepAtLineSide(label);
    parent.show();
    EXPECT_GT(inkLeft(*label), 150) << "wrap " << wrap;
  }
}

TEST(LabelAlignmentTest, SidesFollowTheDirectionAndTheCallersLaterChoice) {
  struct Case {
    Qt::Alignment given;
    Qt::Alignment ltr, rtl;
  };
  const Case cases[] = {
      {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignLeft, Qt::AlignRight},  // leading
      {Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft},                    // trailing
      {Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignHCenter},
      {Qt::AlignLeft | Qt::AlignAbsolute, Qt::AlignLeft, Qt::AlignLeft},
  };
  for (const Case& c : cases) {
    QWidget parent;
    auto* label = new QLabel(QStringLiteral("Tests & groups:"), &parent);
    label->setAlignment(c.given);
    keepAtLineSide(label);
    parent.show();
    EXPECT_EQ(horizontal(*label), c.ltr) << int(c.given);
    parent.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(horizontal(*label), c.rtl) << int(c.given);
    EXPECT_EQ(label->alignment() & Qt::AlignVertical_Mask, c.given & Qt::AlignVertical_Mask);
    // Going back must give the first side again: it has to come from the caller's choice, not from
    // the side last worked out.
    parent.setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(horizontal(*label), c.ltr) << int(c.given);
  }
  // A centre the caller sets later stays through a change of direction.
  QWidget parent;
  auto* label = new QLabel(QStringLiteral("Number of questions:"), &parent);
  keepAtLineSide(label);
  parent.show();
  // AlignCenter is AlignHCenter with AlignVCenter, and horizontal() keeps just the first.
  label->setAlignment(Qt::AlignCenter);
  parent.setLayoutDirection(Qt::RightToLeft);
  EXPECT_EQ(horizontal(*label), Qt::AlignHCenter);
}

}  // namespace
}  // namespace lumora
