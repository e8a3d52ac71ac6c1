#pragma once

// The subject tiles and their grid, shared by the home screen, the essays browser and the MCQ
// browser: the subject's picture and name, its completed and listed tests and a completion
// ring once one is completed; the tile shrinks slightly while pressed. The grid picks each
// tile's accent, icon and compact form and what a tap does.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "app/core/student_subject.h"
#include "app/ui/app_fonts.h"
#include "app/ui/subject_style.h"

class QLabel;

namespace lumora {

class AnimatedValue;
class SubjectAvatar;
class SubjectIconSource;
class SubjectProgressRing;

// "3/10 tests".
QString subjectCountText(const SubjectCardSummary& summary);

class SubjectShortcutTile : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kPressedScale = 0.98;
  SubjectShortcutTile(const SubjectCardSummary& summary, QColor accentColor, Icon fallbackIcon,
                      bool compact, std::function<void()> onTap, QWidget* parent = nullptr);

  const SubjectCardSummary& summary() const { return summary_; }
  bool compact() const { return compact_; }
  bool ringShown() const { return ring_ != nullptr; }
  SubjectProgressRing* ring() const { return ring_; }
  SubjectAvatar* avatar() const { return avatar_; }
  // The count line, empty when the subject lists nothing.
  QString countText() const;
  double scale() const;
  // The subject's name as drawn: at most two lines, the second cut with an ellipsis when
  // longer.
  QStringList nameLines(double width) const;
  void setIconSource(std::shared_ptr<SubjectIconSource> source);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  bool event(QEvent*) override;

 private:
  struct Geometry {
    QRectF avatar, name, ring, count;
    double height;
  };
  Geometry geometryFor(double width) const;
  void setPressed(bool pressed);

  SubjectCardSummary summary_;
  QColor accent_;
  bool compact_;
  std::function<void()> onTap_;
  SubjectAvatar* avatar_;
  SubjectProgressRing* ring_ = nullptr;
  AnimatedValue* scale_;
};

// Columns by the window's width (3 from 1024, 2 from 560, else 1), gaps of 14, compact
// tiles below 560; with the header a "My Subjects" row and its "View all" link.
class SubjectGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGap = 14;
  using Select = std::function<void(const QString& slug)>;
  SubjectGrid(const std::vector<SubjectCardSummary>& summaries, Select onSelect, bool header,
              bool navigate, std::shared_ptr<SubjectIconSource> icons = nullptr,
              QWidget* parent = nullptr);

  static int columnsFor(double windowWidth);
  int columns() const;
  const std::vector<SubjectShortcutTile*>& tiles() const { return tiles_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent*) override;

 private:
  int place(int width, bool move) const;
  double windowWidth() const;
  void syncCompact();
  std::vector<SubjectCardSummary> summaries_;
  Select onSelect_;
  bool navigate_;
  std::shared_ptr<SubjectIconSource> icons_;
  QWidget* header_ = nullptr;
  std::vector<SubjectShortcutTile*> tiles_;
  bool compact_ = false;
  QWidget* watchedWindow_ = nullptr;
};

}  // namespace lumora
