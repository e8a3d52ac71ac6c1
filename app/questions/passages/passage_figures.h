#pragma once

// The passage figures: a strip of cards at the end of the passage ("FIGURE 2 OF 3", "Tap to
// zoom"), and the full-window gallery a card opens, where the student zooms, pans and steps
// from figure to figure. The same English texts in both interface languages.

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;

namespace lumora {

class BarIconButton;
class ModalOverlay;
class NetworkImageView;
class ZoomableImageView;

// "PASSAGE FIGURE" for a single figure, else "FIGURE 2 OF 3".
QString passageFigureLabel(int index, int count);

class PassageFigureCard : public QWidget {
  Q_OBJECT
 public:
  PassageFigureCard(const QString& url, int index, int count, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  NetworkImageView* image() const { return image_; }

 signals:
  void tapped(int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  int index_;
  QString label_;
  NetworkImageView* image_;
};

class PassageFigureStrip : public QWidget {
  Q_OBJECT
 public:
  explicit PassageFigureStrip(std::vector<QString> figureUrls, QWidget* parent = nullptr);
  const std::vector<PassageFigureCard*>& cards() const { return cards_; }
  // The gallery opened by the last tap, if still open.
  ModalOverlay* openGallery(int index);

 private:
  std::vector<QString> urls_;
  std::vector<PassageFigureCard*> cards_;
};

class PassageFigureGallery : public QWidget {
  Q_OBJECT
 public:
  PassageFigureGallery(std::vector<QString> figureUrls, int initialIndex,
                       QWidget* parent = nullptr);
  int index() const { return index_; }
  void setIndex(int index);
  QLabel* counter() const { return counter_; }
  BarIconButton* previousButton() const { return previous_; }
  BarIconButton* nextButton() const { return next_; }
  BarIconButton* closeButton() const { return close_; }
  ZoomableImageView* view() const { return view_; }

 signals:
  void closeRequested();

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void place();
  std::vector<QString> urls_;
  int index_;
  ZoomableImageView* view_;
  QLabel* counter_;
  BarIconButton* previous_;
  BarIconButton* next_;
  BarIconButton* close_;
};

ModalOverlay* openPassageFigureGallery(QWidget* anchor, std::vector<QString> figureUrls, int index);

}  // namespace lumora
