#pragma once

// The two small rings of the study tiles: the score ring of a practice test (its
// colour band by the percent) and the completion ring of a subject.

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace lumora {

enum class ScoreBand { green, amber, rose };

// Green from 80, rose below 60, amber between, over the percent clamped to 0..100.
ScoreBand scoreBandOf(int percent);
// "green", "amber" or "rose".
QString scoreBandName(ScoreBand band);

struct ScoreRingColours {
  QColor ring;
  QColor label;
  QColor disc;
  QColor track;
  static ScoreRingColours of(ScoreBand band, bool dark);
};

// A 28 by 28 disc tinted by band with an arc of percent / 100 and the percent in its centre.
class ScoreRing : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 28;
  ScoreRing(int percent, bool dark, QWidget* parent = nullptr);

  void setPercent(int percent);
  int percent() const { return percent_; }  // clamped to 0..100
  ScoreBand band() const { return scoreBandOf(percent_); }
  QString label() const { return QString::number(percent_) + u'%'; }
  QSize sizeHint() const override { return QSize(kSize, kSize); }
  QSize minimumSizeHint() const override { return sizeHint(); }

  static void paint(QPainter& p, const QRectF& box, int percent, bool dark);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int percent_ = 0;
  bool dark_;
};

// The practice-test tiles' ring under the name the home screen knows it by.
using TestScoreRing = ScoreRing;

// A 28 by 28 ring in the brand blue filled to completed / total with the whole percentage in
// its centre; total below 0 counts as 0 and completed is clamped into 0..total.
class SubjectProgressRing : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 28;
  SubjectProgressRing(int completed, int total, QWidget* parent = nullptr);

  int completed() const { return completed_; }
  int total() const { return total_; }
  int percent() const;
  double fraction() const { return total_ > 0 ? double(completed_) / total_ : 0.0; }
  QSize sizeHint() const override { return QSize(kSize, kSize); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int completed_;
  int total_;
};

}  // namespace lumora
