#pragma once

// The body of the player for a reading-passage test. Wide (768 pixels and more): the passage
// and the question side by side with a divider that drags the passage's share between 0.32
// and 0.65. Narrow: the question alone with a "Read Passage" bar that opens the passage in a
// draggable sheet, which reopens where the student left it. The share, the passage text size
// and the sheet's offset last while the view lives (the whole test).

#include <QPointer>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/questions/passages/passage_panel.h"
#include "app/questions/player/question_pane.h"
#include "app/ui/overlays.h"

class QAbstractButton;

namespace lumora {

class DraggableSheet;

struct PassageSplitInputs {
  QString passageTitle;
  std::optional<QString> passageText;
  std::vector<QString> figureUrls;
  std::optional<QString> passageSource;
  QuestionPaneInputs question;
};

class PassageSplitView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kWideFrom = 768;
  static constexpr double kDividerWidth = 10;
  static constexpr double kMinFraction = 0.32;
  static constexpr double kMaxFraction = 0.65;
  static constexpr double kBarHeight = 64;

  explicit PassageSplitView(PassageSplitInputs inputs, QWidget* parent = nullptr);
  void setInputs(PassageSplitInputs inputs);

  static bool isWide(double width) { return width >= kWideFrom; }
  static double contentWidth(double width) { return std::max(320.0, width - kDividerWidth); }
  // The passage column's width at a view width.
  static double passageWidth(double width, double fraction) {
    return fraction * contentWidth(width);
  }
  // The share after a horizontal drag of dx pixels in a layout of that direction.
  static double draggedFraction(double fraction, double dx, double width, bool rightToLeft);

  bool wide() const { return isWide(width()); }
  double splitFraction() const { return splitFraction_; }
  double passageFontSize() const { return fontSize_; }
  double sheetOffset() const { return sheetOffset_; }
  void dragDivider(double dx);

  PassagePanel* passagePanel() const { return panel_; }
  PlayerQuestionPane* questionPane() const { return pane_; }
  QWidget* divider() const { return divider_; }
  QAbstractButton* readPassageButton() const { return readButton_; }
  ModalOverlay* openPassageSheet();
  PassagePanel* sheetPanel() const { return sheetPanel_; }
  ModalOverlay* sheetOverlay() const { return sheet_; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void place();
  void storeFontSize(double size);
  PassageSplitInputs inputs_;
  double splitFraction_ = 0.48;
  double fontSize_ = 15.5;
  double sheetOffset_ = 0;
  PassagePanel* panel_;
  PlayerQuestionPane* pane_;
  QWidget* divider_;
  QWidget* bar_;
  QAbstractButton* readButton_;
  QPointer<ModalOverlay> sheet_;
  QPointer<PassagePanel> sheetPanel_;
};

}  // namespace lumora
