/*
 * Paints two small rings with a number in the middle and chooses their colours. Both widgets share
 * paintArc for the track and arc and ringLabelStyle for the number. The score ring goes from
 * clamped percent to band to colours and keeps the dark flag it was built with, while the subject
 * ring asks the theme at each paint.
 */
#include "app/ui/rings.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"

namespace lumora {
namespace {

constexpr QRgb kSubjectBlue = 0xFF0369A1;

// An arc from twelve o'clock, clockwise, over `fraction` of the circle.
void paintArc(QPainter& p, const QRectF& box, double stroke, double fraction, const QColor& arc,
              const QColor& track) {
  // A pen's stroke is centred on its outline, so the box shrinks by half the stroke on each side
  // to keep the ring inside: 28 with a stroke of 2.5 leaves 25.5.
  const QRectF ring = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  QPen pen(track, stroke);
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(ring);
  if (fraction <= 0) {
    return;
  }
  pen.setColor(arc);
  // Round caps reach past both ends of the arc, which a closed circle has no room for.
  pen.setCapStyle(fraction >= 1 ? Qt::FlatCap : Qt::RoundCap);
  p.setPen(pen);
  // Qt counts sixteenths of a degree anticlockwise from three o'clock, so 90 * 16 is the top and a
  // negative span runs clockwise: a quarter gives -1440.
  p.drawArc(ring, 90 * 16, -int(std::lround(std::min(fraction, 1.0) * 360 * 16)));
}

// "100%" has four characters and takes 7, while "85%" and the subject ring's bare "100" stay at 8.
TextStyle ringLabelStyle(const QString& text, QRgb colour) {
  // Three figures and a sign need the smaller size to stay inside the ring.
  return monoNumberStyle(colour, text.size() > 3 ? 7.0 : 8.0, 700);
}

}  // namespace

ScoreBand scoreBandOf(int percent) {
  const int p = std::clamp(percent, 0, 100);
  if (p >= 80) {
    return ScoreBand::green;
  }
  return p < 60 ? ScoreBand::rose : ScoreBand::amber;
}

QString scoreBandName(ScoreBand band) {
  switch (band) {
    case ScoreBand::green:
      return QStringLiteral("green");
    case ScoreBand::amber:
      return QStringLiteral("amber");
    case ScoreBand::rose:
      break;
  }
  return QStringLiteral("rose");
}

ScoreRingColours ScoreRingColours::of(ScoreBand band, bool dark) {
  struct Row {
    QRgb ring, labelLight, labelDark, discLight;
  };
  // Indexed by the band's enum value, so the rows must keep the order green, amber, rose.
  static constexpr Row rows[] = {
      {0xFF10B981, 0xFF047857, 0xFF6EE7B7, 0xFFECFDF5},
      {0xFFF59E0B, 0xFFB45309, 0xFFFCD34D, 0xFFFFFBEB},
      {0xFFF43F5E, 0xFFBE123C, 0xFFFDA4AF, 0xFFFFF1F2},
  };
  const Row& row = rows[int(band)];
  ScoreRingColours c;
  c.ring = QColor::fromRgba(row.ring);
  c.label = QColor::fromRgba(dark ? row.labelDark : row.labelLight);
  c.disc = dark ? kit::withOpacity(row.ring, 0.14) : QColor::fromRgba(row.discLight);
  c.track = dark ? QColor(255, 255, 255, 26) : QColor::fromRgba(0xFFE2E8F0);
  return c;
}

ScoreRing::ScoreRing(int percent, bool dark, QWidget* parent)
    : QWidget(parent), percent_(std::clamp(percent, 0, 100)), dark_(dark) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label());
}

void ScoreRing::setPercent(int percent) {
  // label() reads percent_, so the clamped value is stored before the accessible name is taken
  // from it.
  percent_ = std::clamp(percent, 0, 100);
  setAccessibleName(label());
  update();
}

void ScoreRing::paint(QPainter& p, const QRectF& box, int percent, bool dark) {
  // Clamped again because this static method can be called without a widget.
  const int pc = std::clamp(percent, 0, 100);
  const ScoreRingColours c = ScoreRingColours::of(scoreBandOf(pc), dark);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c.disc);
  p.drawEllipse(box);
  paintArc(p, box, 2.5, pc / 100.0, c.ring, c.track);
  const QString text = QString::number(pc) + u'%';
  kit::drawText(p, box, ringLabelStyle(text, c.label.rgba()), text, Qt::AlignCenter);
  p.restore();
}

void ScoreRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(0, 0, kSize, kSize), percent_, dark_);
}

SubjectProgressRing::SubjectProgressRing(int completed, int total, QWidget* parent)
    : QWidget(parent), total_(std::max(total, 0)) {
  // Set in the body because completed_ is declared before total_: an initialiser would run first
  // and read total_ before it had a value.
  completed_ = std::clamp(completed, 0, total_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setToolTip(QString::number(completed_) + QStringLiteral(" of ") + QString::number(total_) +
             QStringLiteral(" tests completed"));
}

int SubjectProgressRing::percent() const {
  // Rounded to the nearest whole, so 2 of 3 shows 67, while the arc is drawn from the exact
  // fraction.
  return total_ > 0 ? int(std::lround(fraction() * 100)) : 0;
}

void SubjectProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = appThemeOf(this).isDark();
  const QRectF box(0, 0, kSize, kSize);
  paintArc(p, box, 2.6, fraction(), QColor::fromRgba(kSubjectBlue),
           kit::withOpacity(kSubjectBlue, dark ? 0.22 : 0.14));
  const QString text = QString::number(percent());
  const QRgb label = dark ? 0xFF7DD3FC : kSubjectBlue;
  kit::drawText(p, box, ringLabelStyle(text, label), text, Qt::AlignCenter);
}

}  // namespace lumora
