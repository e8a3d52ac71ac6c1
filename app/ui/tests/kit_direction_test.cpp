#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"

namespace lumora {
namespace {

TextStyle bodyStyle() {
  TextStyle s = buildLightTheme(QLocale(QLocale::Arabic)).textTheme.bodyMedium;
  s.size = 16;
  s.color = 0xFF000000;
  return s;
}

// The text painted by a kit step into a white image, the painter in `direction`; the text
// starts at the line's start edge.
enum class KitStep { text, wrapped, clamped };
QImage painted(KitStep step, const QString& text, Qt::LayoutDirection direction) {
  QImage image(QSize(720, 40), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setLayoutDirection(direction);
  const QRectF rect(0, 0, 720, 40);
  // In left to right, the right edge is asked for as such; in right to left it is the start.
  const Qt::Alignment side =
      direction == Qt::RightToLeft ? Qt::AlignLeading : (Qt::AlignRight | Qt::AlignAbsolute);
  switch (step) {
    case KitStep::text:
      kit::drawText(p, rect, bodyStyle(), text, side | Qt::AlignVCenter);
      break;
    case KitStep::wrapped:
      kit::drawWrapped(p, rect, bodyStyle(), text, side | Qt::AlignTop);
      break;
    case KitStep::clamped:
      kit::drawClamped(p, rect, bodyStyle(), text, 2, side | Qt::AlignTop);
      break;
  }
  return image;
}

// Numbers, phone numbers, counters and English sentences keep their own order in the Arabic
// layout: painted right to left they look exactly as painted left to right at the right edge
// (the sign of "+20" at the start, "01" before "04", the full stop at the end).
TEST(KitDirectionTest, NumbersAndLatinTextKeepTheirOrderInRightToLeft) {
  // As in the Arabic app; each painter still says its own direction.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  const QString texts[] = {
      QStringLiteral("+20 100 555 0000"),
      QStringLiteral("01 / 04"),
      QStringLiteral("Track your accuracy, speed, and standing across every question you solve."),
      QStringLiteral("12.5%"),
  };
  for (const KitStep step : {KitStep::text, KitStep::wrapped, KitStep::clamped}) {
    for (const QString& text : texts) {
      SCOPED_TRACE(text.toStdString() + " step " + std::to_string(static_cast<int>(step)));
      const QImage rtl = painted(step, text, Qt::RightToLeft);
      EXPECT_EQ(rtl, painted(step, text, Qt::LeftToRight));
      EXPECT_NE(rtl, painted(step, QString(), Qt::RightToLeft));
    }
  }
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace lumora
