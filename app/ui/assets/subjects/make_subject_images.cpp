// Draws the built-in subject images (one rounded tile per subject with a white symbol) and the
// plain "G" of the Google sign-in buttons. Built and run by make_subject_images.sh; the PNG
// files it writes are committed.

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

// Side of the square canvas in pixels. The symbols use fixed coordinates around the centre (96,
// 96), so changing this value alone resizes the tile but leaves them where they are.
constexpr int kSize = 192;
const QColor kInk(255, 255, 255);

QPen inkPen(double width) {
  QPen pen(kInk, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Fills a square from 4 to 188 with corners of radius 48, shaded from the top left to the bottom
// right; the 4-pixel margin stays transparent. It has to be painted before the symbol, which it
// would otherwise cover.
void tile(QPainter& p, QColor top, QColor bottom) {
  QLinearGradient g(0, 0, kSize, kSize);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(4, 4, kSize - 8, kSize - 8), 48, 48);
  p.fillPath(shape, g);
}

void biology(QPainter& p) {
  // A leaf with its midrib and veins.
  QPainterPath leaf;
  leaf.moveTo(52, 140);
  leaf.cubicTo(44, 80, 90, 44, 146, 46);
  leaf.cubicTo(150, 104, 112, 148, 52, 140);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPath(leaf);
  // The veins use the tile's lower gradient colour from the table in main, so they look cut out of
  // the white leaf. Change both together.
  p.setPen(QPen(QColor(0x2E, 0x9E, 0x5B), 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(58, 134), QPointF(132, 60));
  p.drawLine(QPointF(84, 108), QPointF(84, 84));
  p.drawLine(QPointF(104, 88), QPointF(104, 68));
  p.drawLine(QPointF(84, 108), QPointF(108, 108));
  p.drawLine(QPointF(104, 88), QPointF(126, 88));
  // The stem lies outside the leaf, on the green tile, and therefore goes back to white.
  p.setPen(inkPen(10));
  p.drawLine(QPointF(52, 140), QPointF(40, 152));
}

void chemistry(QPainter& p) {
  // A flask with liquid and two bubbles.
  QPainterPath flask;
  flask.moveTo(80, 40);
  flask.lineTo(112, 40);
  // A second moveTo starts a separate stroke: the first is the rim, the second the body, left open
  // at the neck between x 86 and 106.
  flask.moveTo(86, 40);
  flask.lineTo(86, 84);
  flask.lineTo(50, 146);
  flask.quadTo(46, 154, 56, 154);
  flask.lineTo(136, 154);
  flask.quadTo(146, 154, 142, 146);
  flask.lineTo(106, 84);
  flask.lineTo(106, 40);
  p.setPen(inkPen(10));
  // A brush would fill the open outline as if it were closed and hide the liquid and bubbles,
  // which are white too.
  p.setBrush(Qt::NoBrush);
  p.drawPath(flask);
  QPainterPath liquid;
  // The upper corners sit on the slanted walls: at y 116 the left wall, running from (86, 84) to
  // (50, 146), is at about x 67.
  liquid.moveTo(68, 116);
  liquid.lineTo(124, 116);
  liquid.lineTo(138, 144);
  liquid.lineTo(54, 144);
  liquid.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPath(liquid);
  p.drawEllipse(QPointF(92, 100), 6, 6);
  p.drawEllipse(QPointF(104, 88), 4, 4);
}

// A speech bubble; `inside` paints its contents.
void bubble(QPainter& p, const std::function<void(QPainter&)>& inside) {
  QPainterPath shape;
  shape.addRoundedRect(QRectF(36, 44, 120, 88), 22, 22);
  QPainterPath tail;
  tail.moveTo(64, 126);
  tail.lineTo(56, 156);
  tail.lineTo(92, 130);
  tail.closeSubpath();
  // The tail overlaps the body by 6 pixels, from y 126 to 132. Merging the two outlines keeps that
  // strip solid; merely adding the tail would leave it a hole under the path's default odd-even
  // filling.
  shape = shape.united(tail);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPath(shape);
  // The clip keeps the contents inside the bubble, and save and restore stop it from affecting
  // later painting.
  p.save();
  p.setClipPath(shape);
  inside(p);
  p.restore();
}

void deutsch(QPainter& p) {
  // Three bars 16 high with gaps of 2 run from y 62 to 114, centred on the bubble body at (96,
  // 88).
  bubble(p, [](QPainter& q) {
    q.fillRect(QRectF(58, 62, 76, 16), QColor(0x22, 0x22, 0x22));
    q.fillRect(QRectF(58, 80, 76, 16), QColor(0xDD, 0x2C, 0x2C));
    q.fillRect(QRectF(58, 98, 76, 16), QColor(0xF2, 0xB6, 0x1B));
  });
}

void french(QPainter& p) {
  // Fills the same area as the bars in deutsch, split into columns 24 wide. The middle one is pale
  // grey, since pure white would vanish against the bubble.
  bubble(p, [](QPainter& q) {
    q.fillRect(QRectF(58, 62, 24, 52), QColor(0x1E, 0x4F, 0xC9));
    q.fillRect(QRectF(84, 62, 24, 52), QColor(0xE6, 0xE9, 0xF0));
    q.fillRect(QRectF(110, 62, 24, 52), QColor(0xDD, 0x2C, 0x2C));
  });
}

void english(QPainter& p) {
  // An open book.
  QPainterPath left;
  left.moveTo(96, 62);
  left.cubicTo(80, 50, 56, 48, 36, 54);
  left.lineTo(36, 142);
  left.cubicTo(56, 136, 80, 138, 96, 150);
  left.closeSubpath();
  QPainterPath right;
  right.moveTo(96, 62);
  right.cubicTo(112, 50, 136, 48, 156, 54);
  right.lineTo(156, 142);
  right.cubicTo(136, 136, 112, 138, 96, 150);
  right.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPath(left);
  p.drawPath(right);
  p.setPen(QPen(QColor(0x7C, 0x4D, 0xDB), 5, Qt::SolidLine, Qt::RoundCap));
  // Lines start at y 78, 96 and 114 and drop 4 pixels towards the spine; the right page mirrors
  // the left about x 96.
  for (int i = 0; i < 3; ++i) {
    const double y = 78 + i * 18;
    p.drawLine(QPointF(50, y), QPointF(84, y + 4));
    p.drawLine(QPointF(108, y + 4), QPointF(142, y));
  }
  p.drawLine(QPointF(96, 64), QPointF(96, 146));
}

void geology(QPainter& p) {
  // A mountain over layered ground.
  QPainterPath peak;
  peak.moveTo(28, 120);
  peak.lineTo(78, 52);
  peak.lineTo(102, 84);
  peak.lineTo(118, 66);
  peak.lineTo(164, 120);
  peak.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPath(peak);
  p.drawRoundedRect(QRectF(28, 128, 136, 10), 5, 5);
  p.drawRoundedRect(QRectF(40, 146, 112, 10), 5, 5);
  p.setPen(QPen(QColor(0xB8, 0x6B, 0x2E), 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(66, 68), QPointF(78, 60));
  p.drawLine(QPointF(78, 60), QPointF(90, 72));
}

void math(QPainter& p) {
  // Plus, minus, times and equals in a square.
  p.setPen(inkPen(12));
  // The four signs are centred on a grid at x and y of 66 and 126, with the plus at (66, 66) and
  // the equals at (126, 126).
  p.drawLine(QPointF(66, 48), QPointF(66, 84));
  p.drawLine(QPointF(48, 66), QPointF(84, 66));
  p.drawLine(QPointF(108, 66), QPointF(144, 66));
  p.drawLine(QPointF(52, 112), QPointF(80, 140));
  p.drawLine(QPointF(80, 112), QPointF(52, 140));
  p.drawLine(QPointF(108, 116), QPointF(144, 116));
  p.drawLine(QPointF(108, 136), QPointF(144, 136));
}

void mechanics(QPainter& p) {
  // A gear.
  QPainterPath gear;
  const QPointF c(96, 96);
  const int teeth = 8;
  for (int i = 0; i < teeth; ++i) {
    const double a = 2 * M_PI * i / teeth;
    QPainterPath tooth;
    // Each tooth is built pointing up from the origin, turned by a multiple of 45 degrees and then
    // moved to the centre. Its inner end at radius 32 lies inside the ring of radius 44, so
    // uniting them leaves no gap.
    tooth.addRoundedRect(QRectF(-10, -62, 20, 30), 4, 4);
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotateRadians(a);
    gear.addPath(t.map(tooth));
  }
  QPainterPath ring;
  ring.addEllipse(c, 44, 44);
  gear = gear.united(ring);
  QPainterPath hole;
  hole.addEllipse(c, 18, 18);
  // Cut out last, so the tile shows through the middle.
  gear = gear.subtracted(hole);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPath(gear);
}

void physics(QPainter& p) {
  // An atom: three orbits and a nucleus.
  p.setPen(inkPen(7));
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 3; ++i) {
    // Restoring the painter each time keeps the turns at 0, 60 and 120 degrees instead of adding
    // up. An ellipse repeats after 180 degrees, so these three are evenly spread.
    p.save();
    p.translate(96, 96);
    p.rotate(60.0 * i);
    p.drawEllipse(QPointF(0, 0), 66, 24);
    p.restore();
  }
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawEllipse(QPointF(96, 96), 12, 12);
}

// Our own simple "G": a ring open at the upper right with a bar into its middle, in one blue,
// on a transparent square.
bool googleMark(const QString& path) {
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor blue(0x42, 0x85, 0xF4);
  QPen ring(blue, 34);
  // Flat caps end the stroke exactly at the arc's angles; round or square ones would run on into
  // the opening.
  ring.setCapStyle(Qt::FlatCap);
  p.setPen(ring);
  p.setBrush(Qt::NoBrush);
  // Centre (96, 96), radius 68 to the middle of the stroke; open from 0 to 42 degrees.
  p.drawArc(QRectF(28, 28, 136, 136), 42 * 16, 318 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(blue);
  // As thick as the ring's stroke, 34, and centred on y 96, it covers the arc's end at 0 degrees.
  // Its right end, 183, passes the ring's outer edge at 96 + 68 + 17 = 181.
  p.drawRect(QRectF(98, 79, 85, 34));
  p.end();
  return image.save(path, "PNG");
}

// The name becomes part of the output file name, subject_<name>.png, and draw paints the symbol
// over the finished tile.
struct Subject {
  const char* name;
  QColor top;
  QColor bottom;
  void (*draw)(QPainter&);
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // The target directory must already exist, because saving an image does not create it. The first
  // failed write ends the run with status 1 and leaves the earlier images in place.
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  const Subject subjects[] = {
      {"biology", QColor(0x4C, 0xC9, 0x7E), QColor(0x2E, 0x9E, 0x5B), biology},
      {"chemistry", QColor(0x3F, 0xC1, 0xD6), QColor(0x1F, 0x8F, 0xAE), chemistry},
      {"deutsch", QColor(0xF5, 0xA6, 0x3B), QColor(0xD9, 0x7A, 0x16), deutsch},
      {"english", QColor(0x9B, 0x74, 0xF0), QColor(0x7C, 0x4D, 0xDB), english},
      {"french", QColor(0x5C, 0x8D, 0xF5), QColor(0x35, 0x63, 0xD6), french},
      {"geology", QColor(0xD8, 0x8E, 0x52), QColor(0xB8, 0x6B, 0x2E), geology},
      {"math", QColor(0xF2, 0x6D, 0x7D), QColor(0xD2, 0x45, 0x5A), math},
      {"mechanics", QColor(0x7D, 0x8C, 0xA3), QColor(0x55, 0x64, 0x7C), mechanics},
      {"physics", QColor(0x4F, 0x7C, 0xF7), QColor(0x2E, 0x4F, 0xC9), physics},
  };
  for (const Subject& s : subjects) {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    tile(p, s.top, s.bottom);
    s.draw(p);
    // Painting has to be finished before the image is saved.
    p.end();
    const QString path = out + QStringLiteral("/subject_%1.png").arg(QLatin1String(s.name));
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  const QString google = out + QStringLiteral("/google.png");
  if (!googleMark(google)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(google));
    return 1;
  }
  return 0;
}
