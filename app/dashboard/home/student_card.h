#pragma once

// The sidebar's card of the signed-in student: initials, name and subtitle with the points
// chip under them; collapsed, a points button above a round avatar.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace lumora {

class PointsChip : public QAbstractButton {
  Q_OBJECT
 public:
  PointsChip(std::int64_t points, std::function<void()> onTap, QWidget* parent = nullptr);
  void setPoints(std::int64_t points);
  std::int64_t points() const { return points_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::int64_t points_;
};

struct StudentCardInputs {
  bool compact = false;
  QString initials;
  QString name;
  QString subtitle;
  std::int64_t points = 0;
  bool dark = false;
  std::function<void()> onPoints;
  std::function<void()> onAvatar;
};

class StudentCard : public QWidget {
  Q_OBJECT
 public:
  explicit StudentCard(StudentCardInputs inputs, QWidget* parent = nullptr);
  void setInputs(StudentCardInputs inputs);
  const StudentCardInputs& inputs() const { return inputs_; }
  QAbstractButton* avatarButton() const { return avatar_; }
  QAbstractButton* pointsButton() const;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void place();
  StudentCardInputs inputs_;
  QAbstractButton* avatar_;
  PointsChip* chip_;
  QAbstractButton* pointsIcon_;
};

class ProviderScope;

// The sidebar's card over the scope: the account's initials, the student's name and
// curriculum and the points of the daily progress, kept current.
StudentCard* makeSidebarStudentCard(ProviderScope& scope, bool compact,
                                    std::function<void()> onPoints, std::function<void()> onAvatar,
                                    QWidget* parent);

}  // namespace lumora
