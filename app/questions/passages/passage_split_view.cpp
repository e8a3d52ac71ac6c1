/*
 * Shows a passage and its question side by side or, in a narrow view, the question above a bar
 * that opens the passage in a sheet. place() picks the arrangement from the current width and runs
 * after construction, a resize, a divider drag or new inputs. Divider drags arrive as pixel steps,
 * become a clamped fraction and go back through place(). The view holds the font size: the column
 * and the sheet report changes to storeFontSize(), and a new sheet starts from the stored size and
 * scroll offset.
 */
#include "app/questions/passages/passage_split_view.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/questions/passages/passage_panel.h"
#include "app/ui/app_theme.h"
#include "app/ui/draggable_sheet.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"

namespace lumora {
namespace {

// The divider: a line on each side and a grip; drags move the split.
class SplitDivider : public QWidget {
 public:
  explicit SplitDivider(PassageSplitView* view) : QWidget(view), view_(view) {
    setObjectName(QStringLiteral("passage-divider"));
    setCursor(Qt::SplitHCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    p.fillRect(rect(), kit::rgba(pal.surfaceMuted));
    p.fillRect(QRectF(0, 0, 1, height()), kit::rgba(pal.border));
    p.fillRect(QRectF(width() - 1, 0, 1, height()), kit::rgba(pal.border));
    kit::fillRounded(p, QRectF(width() / 2.0 - 1, height() / 2.0 - 18, 2, 36), 1,
                     kit::rgba(pal.borderStrong));
  }
  // Global positions are needed because each step moves the divider itself; in local coordinates
  // that move would distort the next difference.
  void mousePressEvent(QMouseEvent* e) override { last_ = e->globalPosition().x(); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) {
      const double x = e->globalPosition().x();
      // Passes only the step since the last event: going from 500 to 512 gives 12, and last_ then
      // becomes 512 so those pixels are not counted twice.
      view_->dragDivider(x - last_);
      last_ = x;
    }
  }

 private:
  PassageSplitView* view_;
  double last_ = 0;
};

// The narrow layout's bar button: book icon, "Read Passage" over the title, the figure
// badge and an upward arrow.
class ReadPassageButton : public QAbstractButton {
 public:
  explicit ReadPassageButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("urt-read-passage-button"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Read Passage"));
  }
  void set(const QString& title, int figures) {
    title_ = title;
    figures_ = figures;
    update();
  }
  // Empty when there are no figures, which makes paintEvent() leave the badge out and give its
  // room to the texts; 3 figures give "3 fig".
  QString figureBadge() const {
    return figures_ > 0 ? QString::number(figures_) + QStringLiteral(" fig") : QString();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& t = appThemeOf(this);
    const AppPalette pal = paletteOfTheme(t);
    kit::fillRounded(p, QRectF(rect()), 12,
                     underMouse() ? kit::rgba(pal.surfaceHighlight) : kit::rgba(pal.surface),
                     kit::rgba(pal.border), 1);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double w = width();
    auto at = [&](QRectF r) { return kit::mirrored(r, w, rtl); };
    kit::fillRounded(p, at(QRectF(12, (height() - 32) / 2.0, 32, 32)), 8,
                     kit::rgba(pal.accentSoft));
    kit::drawIcon(p, at(QRectF(12, (height() - 32) / 2.0, 32, 32)), Icon::menuBook, 18,
                  kit::rgba(pal.accent));
    // The free right edge moves inward as items are placed. At width 300 the arrow covers 264 to
    // 286 and the edge becomes 256; a badge 44 wide starts at 212 and leaves the edge at 204, so
    // the texts get 204 - 56 = 148. Positions are worked out left to right, and at() mirrors them.
    double right = w - 14;
    const QRectF arrow(right - 22, 0, 22, height());
    kit::drawIcon(p, at(arrow), Icon::keyboardArrowUp, 22, kit::rgba(pal.textSecondary));
    right -= 30;
    const QString badge = figureBadge();
    if (!badge.isEmpty()) {
      const TextStyle bs = monoNumberStyle(pal.info, 11, 600);
      const double bw = kit::textWidth(bs, badge) + 14;
      const QRectF br(right - bw, (height() - 22) / 2.0, bw, 22);
      kit::fillRounded(p, at(br), 6, kit::rgba(pal.infoSoft));
      kit::drawText(p, at(br), bs, badge, Qt::AlignCenter);
      right -= bw + 8;
    }
    const double left = 56;
    const TextStyle label = t.textTheme.labelLarge.withColor(pal.textPrimary).withWeight(700);
    const TextStyle sub = t.textTheme.bodySmall.withColor(pal.textSecondary);
    const double textW = std::max(0.0, right - left);
    kit::drawText(p, at(QRectF(left, height() / 2.0 - 20, textW, 20)), label,
                  QStringLiteral("Read Passage"), Qt::AlignLeading | Qt::AlignVCenter);
    kit::drawText(p, at(QRectF(left, height() / 2.0, textW, 20)), sub, title_,
                  Qt::AlignLeading | Qt::AlignVCenter);
  }
  // The fill depends on underMouse(), so entering and leaving must both ask for a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  QString title_;
  int figures_ = 0;
};

// The sheet's header: drag handle, article icon, the title and a close button.
class SheetHeader : public QWidget {
 public:
  SheetHeader(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setFixedHeight(58);
    close_ = new BarIconButton(Icon::close, QStringLiteral("Close passage"), this);
    close_->setObjectName(QStringLiteral("close-passage"));
  }
  QAbstractButton* closeButton() const { return close_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    close_->move(rtl ? 8 : width() - close_->width() - 8, 14);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& t = appThemeOf(this);
    const AppPalette pal = paletteOfTheme(t);
    kit::fillRounded(p, QRectF(width() / 2.0 - 18, 8, 36, 4), 2, kit::rgba(pal.borderStrong));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    kit::drawIcon(p, kit::mirrored(QRectF(16, 18, 22, 32), width(), rtl), Icon::article, 20,
                  kit::rgba(pal.accent));
    TextStyle style = t.textTheme.titleSmall.withColor(pal.textPrimary).withWeight(700);
    style.size = 14.5;
    kit::drawText(p, kit::mirrored(QRectF(46, 18, width() - 46 - 56, 32), width(), rtl), style,
                  title_, Qt::AlignLeading | Qt::AlignVCenter);
    p.fillRect(QRectF(0, height() - 1, width(), 1), kit::rgba(pal.border));
  }

 private:
  QString title_;
  BarIconButton* close_;
};

// Takes the inputs by value, so callers pass a copy of inputs_.question and the view keeps its own
// for later comparisons.
PlayerQuestionPane* makePane(QuestionPaneInputs inputs, QWidget* parent) {
  return new PlayerQuestionPane(std::move(inputs), parent);
}

}  // namespace

// Turns pixels into a share of the width without the divider. At width 1010 the content is 1000,
// so 50 pixels move 0.48 to 0.53, or to 0.43 in a right-to-left layout, where the passage grows
// leftward. contentWidth() is at least 320, so the division is sound even at width 0.
double PassageSplitView::draggedFraction(double fraction, double dx, double width,
                                         bool rightToLeft) {
  const double sign = rightToLeft ? -1.0 : 1.0;
  return std::clamp(fraction + dx / contentWidth(width) * sign, kMinFraction, kMaxFraction);
}

PassageSplitView::PassageSplitView(PassageSplitInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("passage-split-view"));
  PassagePanelInputs panel{
      inputs_.passageTitle,  inputs_.passageText, inputs_.figureUrls,
      inputs_.passageSource, fontSize_,           [this](double size) { storeFontSize(size); }};
  panel_ = new PassagePanel(std::move(panel), this);
  divider_ = new SplitDivider(this);
  pane_ = makePane(inputs_.question, this);
  bar_ = new RuledBar(RuledBar::Fill::background, RuledBar::Edge::top, this);
  auto* readButton = new ReadPassageButton(bar_);
  readButton->set(inputs_.passageTitle, int(inputs_.figureUrls.size()));
  readButton_ = readButton;
  connect(readButton_, &QAbstractButton::clicked, this, [this] { openPassageSheet(); });
  // Must come last: place() touches the panel, divider, pane, bar and button created above.
  place();
}

void PassageSplitView::setInputs(PassageSplitInputs inputs) {
  // Compared before inputs_ is overwritten; afterwards both ids would be the same.
  const bool newQuestion = inputs.question.question.id != inputs_.question.question.id;
  inputs_ = std::move(inputs);
  panel_->setInputs({inputs_.passageTitle, inputs_.passageText, inputs_.figureUrls,
                     inputs_.passageSource, fontSize_,
                     [this](double size) { storeFontSize(size); }});
  // readButton_ has the base type because the concrete class is local to this file; the cast holds
  // as long as the constructor stores a ReadPassageButton there.
  static_cast<ReadPassageButton*>(readButton_)
      ->set(inputs_.passageTitle, int(inputs_.figureUrls.size()));
  if (newQuestion) {
    // A different question gets a fresh pane, so no widget state carries over. deleteLater() keeps
    // the old pane alive until control returns to the event loop, in case this call came from one
    // of its own signals, and hiding it keeps it off the screen meanwhile. The new child needs
    // show() because the view may already be visible.
    pane_->hide();
    pane_->deleteLater();
    pane_ = makePane(inputs_.question, this);
    pane_->show();
  } else {
    pane_->setInputs(inputs_.question);
  }
  place();
}

void PassageSplitView::storeFontSize(double size) {
  fontSize_ = size;
  // Nothing to pass on when the column already has this size. The exact comparison works because
  // the same double is handed around, not recomputed.
  if (panel_->fontSize() == size) {
    return;
  }
  // A size chosen in the sheet: the wide column follows at once.
  panel_->setInputs({inputs_.passageTitle, inputs_.passageText, inputs_.figureUrls,
                     inputs_.passageSource, fontSize_, [this](double s) { storeFontSize(s); }});
}

void PassageSplitView::dragDivider(double dx) {
  splitFraction_ =
      draggedFraction(splitFraction_, dx, width(), layoutDirection() == Qt::RightToLeft);
  place();
}

void PassageSplitView::place() {
  const double w = width();
  const double h = height();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  if (isWide(w)) {
    bar_->hide();
    panel_->show();
    divider_->show();
    const double content = contentWidth(w);
    // Rounded once so that the three columns share whole-pixel edges. At width 1010 and share 0.48
    // the passage takes 0 to 480, the divider 480 to 490 and the question 490 to 1010.
    const double passage = std::round(splitFraction_ * content);
    auto at = [&](double x, double width) {
      return kit::mirrored(QRectF(x, 0, width, h), w, rtl).toRect();
    };
    panel_->setGeometry(at(0, passage));
    divider_->setGeometry(at(passage, kDividerWidth));
    pane_->setGeometry(at(passage + kDividerWidth, content - passage));
  } else {
    panel_->hide();
    divider_->hide();
    bar_->show();
    // The pane stops where the bar begins, and its height stays at 0 when the view is shorter than
    // the bar.
    pane_->setGeometry(0, 0, int(w), int(std::max(0.0, h - kBarHeight)));
    bar_->setGeometry(0, int(h - kBarHeight), int(w), int(kBarHeight));
    readButton_->setGeometry(bar_->rect().adjusted(12, 8, -12, -8));
  }
}

ModalOverlay* PassageSplitView::openPassageSheet() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new SheetHeader(inputs_.passageTitle, content);
  column->addWidget(header);
  // The sheet is shown on the window rather than inside this view, so its callbacks check that the
  // view still exists.
  QPointer<PassageSplitView> self(this);
  auto* panel = new PassagePanel({inputs_.passageTitle, inputs_.passageText, inputs_.figureUrls,
                                  inputs_.passageSource, fontSize_,
                                  [self](double size) {
                                    if (self) {
                                      self->storeFontSize(size);
                                    }
                                  }},
                                 content);
  column->addWidget(panel, 1);
  auto* sheet = new DraggableSheet(content, {0.82, 0.45, 0.96});
  sheet->setDragHandle(header);
  sheet->setScrollArea(panel->scrollArea());
  QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
  // A maximum of 0 means there is nothing to scroll yet; a value reported then would overwrite the
  // remembered offset with 0.
  connect(bar, &QScrollBar::valueChanged, this, [self, bar](int value) {
    if (self && bar->maximum() > 0) {
      self->sheetOffset_ = value;
    }
  });
  // Back where the student left it, once the passage has its height.
  const double restore = sheetOffset_;
  if (restore > 0) {
    // Restores once, at the first range above 0, so later range changes, such as after a new font
    // size, do not pull the reader back. The flag is shared because the lambda's own captures are
    // const.
    auto applied = std::make_shared<bool>(false);
    auto apply = [bar, restore, applied] {
      if (!*applied && bar->maximum() > 0) {
        *applied = true;
        // Clamped because the passage may now be shorter: an offset of 900 with a maximum of 600
        // goes to 600.
        bar->setValue(int(std::clamp(restore, 0.0, double(bar->maximum()))));
      }
    };
    connect(bar, &QScrollBar::rangeChanged, bar, apply);
  }
  ModalOverlay* overlay = showDraggableSheet(window(), sheet);
  connect(static_cast<SheetHeader*>(header)->closeButton(), &QAbstractButton::clicked, overlay,
          [overlay] { overlay->dismiss(); });
  sheet_ = overlay;
  sheetPanel_ = panel;
  return overlay;
}

void PassageSplitView::resizeEvent(QResizeEvent*) {
  place();
}

void PassageSplitView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kit::rgba(appThemeOf(this).scaffoldBackground));
}

}  // namespace lumora
