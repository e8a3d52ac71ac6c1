#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/ui/app_fonts.h"

namespace lumora {

// Where a popup of `size` opens for an anchor (both in global coordinates): under the anchor,
// its start edge on the anchor's (or, with `alignEnd`, its end edge on the anchor's end), above
// the anchor when there is no room below, and always inside `window`.
QPoint popupPosition(QSize size, const QRect& anchor, const QRect& window, bool rightToLeft,
                     bool alignEnd);

// A menu styled from the theme: the raised surface with a border, one item 48 pixels high per
// entry (an icon and a label); it opens under its anchor, end-aligned, inside the window.
class AppPopupMenu : public QWidget {
  Q_OBJECT
 public:
  struct Item {
    QString value;
    QString label;
    std::optional<Icon> icon;
  };
  static constexpr int kItemHeight = 48;

  // Opens the menu for `anchor`; `chosen` gets the value of the item picked.
  static AppPopupMenu* open(QWidget* anchor, std::vector<Item> items,
                            std::function<void(const QString&)> chosen);

  const std::vector<Item>& items() const { return items_; }
  QRect itemRect(int index) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  AppPopupMenu(QWidget* anchor, std::vector<Item> items,
               std::function<void(const QString&)> chosen);
  void choose(int index);
  QWidget* anchor_;
  std::vector<Item> items_;
  std::function<void(const QString&)> chosen_;
  int hot_ = -1;
};

}  // namespace lumora
