#pragma once

// The cards of the MCQ browser's subject and folder pages: one practice test with its solved
// count, bar, badges, questions left and score ring; one folder with its completed tests; the
// back link at the head of a page; and the grid both card kinds share (three columns from
// 960 pixels, two from 560, one below; 16-pixel gaps). The cards only display: a tap is
// handed to the callback.

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/questions/lists/mcq_browser_lists.h"
#include "app/questions/lists/test_list_item.h"

namespace lumora {

struct TestCardNumbers {
  std::int64_t total = 0;
  std::int64_t solved = 0;
  std::int64_t left = 0;
  double progress = 0;
  bool done = false;
  bool ringShown = false;
  int percent = 0;  // the ring's value before its clamp
};
TestCardNumbers testCardNumbers(const TestListItem& item);
// "0 questions left", "1 question left".
QString questionsLeftText(std::int64_t left);

// 3 from 960, 2 from 560, else 1.
int cardGridColumns(double width);
// The full width with one column, else the width less the gaps shared out.
double cardGridCardWidth(double width, int columns);

// Cards in list order along the reading direction, wrapping into rows; each card as high as
// it needs at its width.
class CardGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kGap = 16;
  explicit CardGrid(QWidget* parent = nullptr);

  // The grid takes the cards.
  void setCards(const std::vector<QWidget*>& cards);
  const std::vector<QWidget*>& cards() const { return cards_; }
  int columns() const { return cardGridColumns(width()); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  int place(int width, bool move) const;
  std::vector<QWidget*> cards_;
};

// A card: surface, border, soft shadow, corner radius 16, padding 20; one tap target.
class TestCardBase : public QAbstractButton {
  Q_OBJECT
 public:
  TestCardBase(bool dark, std::function<void()> onTap, QWidget* parent);
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(200, heightForWidth(200)); }

 protected:
  void paintCard(QPainter& p) const;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  bool dark_;
  bool hovered_ = false;
};

class TestBrowserTile : public TestCardBase {
  Q_OBJECT
 public:
  TestBrowserTile(const TestListItem& item, bool dark, std::function<void()> onTap,
                  QWidget* parent = nullptr);

  const TestListItem& item() const { return item_; }
  const TestCardNumbers& numbers() const { return numbers_; }
  QStringList badges() const;
  QString solvedText() const;
  QString leftText() const { return questionsLeftText(numbers_.left); }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double badgesWidth() const;
  TestListItem item_;
  TestCardNumbers numbers_;
};

class TestFolderTile : public TestCardBase {
  Q_OBJECT
 public:
  TestFolderTile(const TestFolder& folder, bool dark, std::function<void()> onTap,
                 QWidget* parent = nullptr);

  const TestFolder& folder() const { return folder_; }
  QString badgeText() const;
  QString completedText() const;
  QString footText() const;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TestFolder folder_;
};

// The back link of a page: a rounded pill with a back arrow and the label.
class TestListHeader : public QAbstractButton {
  Q_OBJECT
 public:
  TestListHeader(const QString& label, bool dark, std::function<void()> onTap,
                 QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool dark_;
};

}  // namespace lumora
