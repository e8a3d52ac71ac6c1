#pragma once

// The player's questions palette: one square cell per question, six to a row, coloured by
// the current question and the stored answers (graded as the session grades them), and a
// legend. A tap on a cell selects that question.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "app/questions/player/practice_test.h"

namespace lumora {

class ModalOverlay;

enum class PaletteCellKind { current, unanswered, right, wrong };
PaletteCellKind paletteCellKind(const PracticeQuestion& question, std::int64_t index,
                                std::int64_t currentIndex,
                                const std::map<QString, QString>& answers);

class QuestionsPaletteGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumns = 6;
  static constexpr double kGap = 8;

  QuestionsPaletteGrid(std::vector<PracticeQuestion> questions, std::int64_t currentIndex,
                       std::map<QString, QString> answers, QWidget* parent = nullptr);
  PaletteCellKind kindAt(int index) const;
  QRectF cellRect(int index) const;
  int count() const { return int(questions_.size()); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 signals:
  void selected(int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  double cellSize(double width) const;
  std::vector<PracticeQuestion> questions_;
  std::int64_t current_;
  std::map<QString, QString> answers_;
};

class QuestionsPaletteSheet : public QWidget {
  Q_OBJECT
 public:
  QuestionsPaletteSheet(std::vector<PracticeQuestion> questions, std::int64_t currentIndex,
                        std::map<QString, QString> answers, std::function<void(int)> onSelect,
                        QWidget* parent = nullptr);
  QuestionsPaletteGrid* grid() const { return grid_; }
  QWidget* closeButton() const { return close_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(560, heightForWidth(560)); }

 signals:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QuestionsPaletteGrid* grid_;
  QWidget* close_;
  QWidget* legend_;
};

// Opens the sheet at the bottom of `host`; selecting closes it.
ModalOverlay* openQuestionsPalette(QWidget* host, std::vector<PracticeQuestion> questions,
                                   std::int64_t currentIndex, std::map<QString, QString> answers,
                                   std::function<void(int)> onSelect);

}  // namespace lumora
