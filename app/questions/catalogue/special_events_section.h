#pragma once

// The home's special events: one card per event that has subjects, with "Practice All" when
// the event allows a practice across all its subjects, the tests chip and a grid of subject
// cards (random practice of the subject, its tests in the question-bank tab). The section only
// reports taps; the host decides what they do. English texts; places mirror right to left.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "app/questions/catalogue/special_events.h"
#include "app/ui/app_fonts.h"

namespace lumora {

class SubjectIconSource;

// By the exact lower-cased slug: biology, chemistry, physics, english and geology have their
// own; any other slug gets the book and the orange.
Icon eventSubjectIcon(const QString& slug);
QRgb eventSubjectAccentColor(const QString& slug);
int eventTestCount(const SpecialEvent& event);
std::int64_t eventSubjectQuestionCount(const SpecialEventSubject& subject);
// "3 tests • 42 questions", "1 test • 0 questions".
QString eventSubjectCountText(const SpecialEventSubject& subject);
// Columns of the subject cards for the width they have: 3 from 900, 2 from 540, else 1.
int eventSubjectColumns(int width);

class SubjectGridCard : public QWidget {
  Q_OBJECT
 public:
  SubjectGridCard(const SpecialEventSubject& subject, QColor accentColor, Icon fallbackIcon,
                  bool dark, std::function<void()> onPracticeRandom,
                  std::function<void()> onViewTests,
                  std::shared_ptr<SubjectIconSource> icons = nullptr, QWidget* parent = nullptr);

  const SpecialEventSubject& subject() const { return subject_; }
  QColor accentColor() const { return accent_; }
  Icon fallbackIcon() const { return icon_; }
  QString countText() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  SpecialEventSubject subject_;
  QColor accent_;
  Icon icon_;
  std::function<void()> onViewTests_;
};

class SpecialEventsSection : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGap = 12;
  using PracticeSubject = std::function<void(const SpecialEvent&, const SpecialEventSubject&)>;
  using PracticeEvent = std::function<void(const SpecialEvent&)>;
  using OpenSubject = std::function<void(const QString& slug)>;

  SpecialEventsSection(const SpecialEvents& events, PracticeSubject onPracticeSubject,
                       PracticeEvent onPracticeEvent, OpenSubject onOpenSubject,
                       std::shared_ptr<SubjectIconSource> icons = nullptr,
                       QWidget* parent = nullptr);

  // The events shown: those with at least one subject, in order.
  const SpecialEvents& shownEvents() const { return events_; }
  bool isEmpty() const { return events_.empty(); }
  const std::vector<SubjectGridCard*>& subjectCards() const { return cards_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 private:
  SpecialEvents events_;
  std::vector<SubjectGridCard*> cards_;
  std::vector<QWidget*> eventCards_;
};

}  // namespace lumora
