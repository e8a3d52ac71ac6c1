#pragma once

// A bottom sheet whose height the student drags: it opens at an initial share of its host's
// height and moves between a minimum and a maximum share; dragging it below the minimum
// closes it. A scroll area inside hands over at its top: scrolling further up shrinks the
// sheet, and scrolling down grows it to the maximum before the content scrolls.
//
//   auto* sheet = new DraggableSheet(content, {0.82, 0.45, 0.96});
//   sheet->setDragHandle(header);
//   sheet->setScrollArea(panel->scrollArea());
//   ModalOverlay* overlay = showDraggableSheet(host, sheet);

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

namespace lumora {

class ModalOverlay;

class DraggableSheet : public QWidget {
  Q_OBJECT
 public:
  struct Extents {
    double initial = 0.82;
    double minimum = 0.45;
    double maximum = 0.96;
  };
  static constexpr double kTopRadius = 14;
  static constexpr double kWheelStep = 48;  // pixels of sheet per wheel notch

  DraggableSheet(QWidget* content, Extents extents, QWidget* parent = nullptr);

  double extent() const { return extent_; }
  const Extents& extents() const { return extents_; }
  // Moves the sheet by `dy` pixels (positive is down); below the minimum it closes.
  void dragBy(double dy);
  void setDragHandle(QWidget* handle);
  void setScrollArea(QAbstractScrollArea* area);
  QAbstractScrollArea* scrollArea() const { return area_; }
  bool closing() const { return closing_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override;
  QSize sizeHint() const override;

 signals:
  // The sheet was dragged below its minimum.
  void closeRequested();
  void extentChanged(double extent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  double hostHeight() const;
  void setExtent(double extent);
  QWidget* content_;
  Extents extents_;
  double extent_;
  QPointer<QAbstractScrollArea> area_;
  QPointer<QWidget> handle_;
  bool dragging_ = false;
  double dragY_ = 0;
  bool closing_ = false;
};

// Opens the sheet over `host`, pinned to its bottom edge; the overlay closes when the sheet
// asks to.
ModalOverlay* showDraggableSheet(QWidget* host, DraggableSheet* sheet);

}  // namespace lumora
