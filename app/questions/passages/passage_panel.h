#pragma once

// The passage column of a reading-passage test: a header with the passage's badges and the
// text-size control, and a scrolling body with the title, the passage as rich content and its
// figures. The body follows the passage's script direction (Arabic or Latin typefaces); the
// header keeps the interface's. The host keeps the chosen size and hands it back.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/questions/passages/passage_text.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lumora {

class PassageFigureStrip;
class RichContentText;

inline constexpr double kPassageMinFontSize = 13.5;
inline constexpr double kPassageMaxFontSize = 21.5;
inline constexpr double kPassageFontStep = 1.5;

double clampPassageFontSize(double size);

class PassageSizeButton : public QAbstractButton {
  Q_OBJECT
 public:
  PassageSizeButton(const QString& label, const QString& tooltip, QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(34, 28); }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// "A-", a separator and "A+" in a bordered box.
class PassageSizeControl : public QWidget {
  Q_OBJECT
 public:
  PassageSizeControl(std::function<void()> decrease, std::function<void()> increase,
                     QWidget* parent = nullptr);
  void setEnabledSteps(bool canDecrease, bool canIncrease);
  PassageSizeButton* decreaseButton() const { return decrease_; }
  PassageSizeButton* increaseButton() const { return increase_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  PassageSizeButton* decrease_;
  PassageSizeButton* increase_;
};

struct PassagePanelInputs {
  QString title;
  std::optional<QString> text;
  std::vector<QString> figureUrls;
  std::optional<QString> source;
  double fontSize = 15.5;
  std::function<void(double)> onFontSizeChanged;
};

class PassagePanel : public QWidget {
  Q_OBJECT
 public:
  explicit PassagePanel(PassagePanelInputs inputs, QWidget* parent = nullptr);

  // A new description: every field is read; the size only when it differs from the last one.
  void setInputs(PassagePanelInputs inputs);
  double fontSize() const { return fontSize_; }
  // +1.5 or -1.5, clamped; a change is stored, shown and reported.
  void changePassageFontSize(double step);

  PassageDirection direction() const { return direction_; }
  QScrollArea* scrollArea() const { return scroll_; }
  PassageSizeControl* sizeControl() const { return sizeControl_; }
  QLabel* titleLabel() const { return title_; }
  RichContentText* textView() const { return text_; }
  QWidget* notice() const { return notice_; }
  PassageFigureStrip* figureStrip() const { return figures_; }
  QLabel* sourceBadge() const { return sourceBadge_; }
  QLabel* figureCountBadge() const { return figureCount_; }

 protected:
  void changeEvent(QEvent*) override;

 private:
  void rebuild();
  PassagePanelInputs inputs_;
  double fontSize_;
  PassageDirection direction_ = PassageDirection::leftToRight;
  QWidget* header_;
  QLabel* readingBadge_;
  QLabel* sourceBadge_;
  QLabel* figureCount_;
  QWidget* figureBadge_;
  QWidget* figureIcon_;
  PassageSizeControl* sizeControl_;
  QScrollArea* scroll_;
  QWidget* body_;
  QLabel* title_;
  QWidget* rule_;
  RichContentText* text_ = nullptr;
  QWidget* notice_ = nullptr;
  PassageFigureStrip* figures_ = nullptr;
  QVBoxLayout* column_;
  QString cleaned_;
  bool applying_ = false;
};

}  // namespace lumora
