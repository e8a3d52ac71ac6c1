#pragma once

// Small views of the study list screens (questions, essays): the empty-state card, a selectable
// chip, the number in a rounded pill and the search box.

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

#include "app/ui/app_fonts.h"

class QLineEdit;

namespace lumora {

class BarIconButton;

// A bordered card: the icon in a 52 by 52 rounded square, the title (17, weight 800) and the
// message (13.5, muted), centred.
class EmptyStateCard : public QWidget {
  Q_OBJECT
 public:
  EmptyStateCard(Icon icon, QRgb iconColour, const QString& title, const QString& message,
                 QWidget* parent = nullptr, bool outlinedIcon = false);
  const QString& title() const { return title_; }
  const QString& message() const { return message_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString title_, message_;
};

// A fully rounded chip: selected in the accent tint with the accent's text.
class SelectChip : public QAbstractButton {
  Q_OBJECT
 public:
  SelectChip(const QString& label, bool selected, std::function<void()> onTap,
             QWidget* parent = nullptr, double textSize = 12, int weight = 700);
  bool selected() const { return selected_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool selected_;
  double textSize_;
  int weight_;
};

// The number in a fully rounded pill.
class CountPill : public QWidget {
  Q_OBJECT
 public:
  CountPill(int count, QWidget* parent = nullptr);
  int count() const { return count_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int count_;
};

// A rounded field with a search icon before the text and, while there is text, a clear
// button after it.
class SearchBox : public QWidget {
  Q_OBJECT
 public:
  explicit SearchBox(QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  BarIconButton* clearButton() const { return clear_; }
  void setHint(const QString& hint);
  QSize sizeHint() const override { return QSize(320, 44); }

 signals:
  void edited(const QString& text);
  void cleared();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void syncLook();
  QLineEdit* edit_;
  BarIconButton* clear_;
};

}  // namespace lumora
