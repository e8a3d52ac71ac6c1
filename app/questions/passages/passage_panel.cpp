/*
 * Shows a reading passage: a header with badges and the text-size control above a scrolling body.
 * The constructor builds the lasting widgets once and ends in rebuild(), which setInputs,
 * changePassageFontSize and a palette change run again. rebuild() derives the cleaned text, the
 * direction and the styles from inputs_, fontSize_ and the theme, and creates or removes the text
 * view and the notice as the content requires. The size buttons call back into
 * changePassageFontSize, which redraws first and then reports the new size to the host.
 */
#include "app/questions/passages/passage_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/content/view/rich_content_text.h"
#include "app/questions/passages/passage_figures.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/styled_views.h"

namespace lumora {

// Holds the size within 13.5 to 21.5. A step that would pass a limit stops on it: 14 less 1.5 is
// 12.5 and becomes 13.5, from where a step up gives 15 and not 14 again.
double clampPassageFontSize(double size) {
  return std::clamp(size, kPassageMinFontSize, kPassageMaxFontSize);
}

PassageSizeButton::PassageSizeButton(const QString& label, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent) {
  setText(label);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void PassageSizeButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const QColor colour =
      isEnabled() ? kit::rgba(pal.textPrimary) : withAlpha(pal.textSecondary, 0.40);
  if (isEnabled() && (underMouse() || isDown())) {
    kit::fillRounded(p, QRectF(rect()).adjusted(2, 2, -2, -2), 6,
                     withAlpha(pal.textPrimary, isDown() ? 0.12 : 0.06));
  }
  kit::drawText(p, QRectF(rect()), monoNumberStyle(colour.rgba(), 11.5, 600), text(),
                Qt::AlignCenter, colour);
}

// Both callbacks must be set: the click handlers call them unchecked, and calling an empty
// std::function throws.
PassageSizeControl::PassageSizeControl(std::function<void()> decrease,
                                       std::function<void()> increase, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("passage-size-control"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(0);
  decrease_ = new PassageSizeButton(QStringLiteral("A-"),
                                    QStringLiteral("Decrease passage text size"), this);
  increase_ = new PassageSizeButton(QStringLiteral("A+"),
                                    QStringLiteral("Increase passage text size"), this);
  row->addWidget(decrease_);
  row->addSpacing(1);  // the separator is painted here
  row->addWidget(increase_);
  connect(decrease_, &QAbstractButton::clicked, this, [decrease] { decrease(); });
  connect(increase_, &QAbstractButton::clicked, this, [increase] { increase(); });
}

void PassageSizeControl::setEnabledSteps(bool canDecrease, bool canIncrease) {
  decrease_->setEnabled(canDecrease);
  increase_->setEnabled(canIncrease);
}

void PassageSizeControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  kit::fillRounded(p, QRectF(rect()), 8, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
  const double x = decrease_->geometry().right() + 1;
  p.fillRect(QRectF(x, (height() - 18) / 2.0, 1, 18), kit::rgba(pal.border));
}

namespace {

// A badge: text on a tint with a border.
QLabel* badgeLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  // Plain text keeps QLabel from reading markup in a source name as rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

void styleBadge(QLabel* label, const TextStyle& style, QColor fill, QColor border) {
  applyTextStyle(label, style);
  // HexArgb writes the alpha into the style sheet as well; the default name() would drop it and
  // turn the 30 percent borders opaque.
  label->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; "
                                      "border-radius: 6px; padding: 2px 8px; color: %3; }")
                           .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb),
                                style.qcolor().name(QColor::HexArgb)));
}

class Rule : public QWidget {
 public:
  explicit Rule(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kit::rgba(appPaletteOf(this).border));
  }
};

// The bordered notice of a passage without text or figures.
class NoticeBox : public BoxFrame {
 public:
  explicit NoticeBox(QWidget* parent) : BoxFrame(parent) {
    auto* row = new QVBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    // Starts with an empty style; the colours and the font come from restyle(), which rebuild()
    // calls after creating the box and again on each later pass that keeps it.
    label_ = styledLabel(QStringLiteral("Passage text is not available for this assessment."),
                         TextStyle{}, this, true);
    row->addWidget(label_);
  }
  void restyle() {
    const AppTheme& t = appThemeOf(this);
    const AppPalette pal = paletteOfTheme(t);
    setLook(kit::rgba(pal.surface), kit::rgba(pal.border), 1, 8);
    applyTextStyle(label_, t.textTheme.bodyMedium.withColor(pal.textSecondary).withSize(14));
  }

 private:
  QLabel* label_;
};

}  // namespace

PassagePanel::PassagePanel(PassagePanelInputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      fontSize_(clampPassageFontSize(inputs_.fontSize)) {
  setObjectName(QStringLiteral("passage-panel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  header_ = new RuledBar(RuledBar::Fill::surface, RuledBar::Edge::bottom, this);
  auto* head = new QHBoxLayout(header_);
  head->setContentsMargins(16, 10, 12, 10);
  head->setSpacing(8);
  readingBadge_ = badgeLabel(header_);
  readingBadge_->setText(QStringLiteral("READING PASSAGE"));
  sourceBadge_ = badgeLabel(header_);
  sourceBadge_->setObjectName(QStringLiteral("passage-source"));
  auto* figureBadge = new BoxFrame(header_);
  figureBadge_ = figureBadge;
  auto* figureRow = new QHBoxLayout(figureBadge);
  figureRow->setContentsMargins(7, 2, 8, 2);
  figureRow->setSpacing(4);
  figureIcon_ = new IconGlyph(Icon::image, 14, QColor(), false, figureBadge);
  figureCount_ = badgeLabel(figureBadge);
  figureCount_->setObjectName(QStringLiteral("passage-figure-count"));
  figureRow->addWidget(figureIcon_);
  figureRow->addWidget(figureCount_);
  head->addWidget(readingBadge_);
  head->addWidget(sourceBadge_);
  head->addWidget(figureBadge);
  // The stretch takes the free width, which keeps the badges at the leading end and the size
  // control at the other.
  head->addStretch(1);
  sizeControl_ =
      new PassageSizeControl([this] { changePassageFontSize(-kPassageFontStep); },
                             [this] { changePassageFontSize(kPassageFontStep); }, header_);
  head->addWidget(sizeControl_);
  outer->addWidget(header_);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("passage-scroll"));
  // The body takes the width of the viewport, so long text wraps; the horizontal bar can stay off.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Made without a parent because setWidget() on the next line makes the scroll area its owner.
  body_ = new QWidget;
  scroll_->setWidget(body_);
  column_ = new QVBoxLayout(body_);
  column_->setContentsMargins(20, 18, 20, 32);
  column_->setSpacing(0);
  title_ = styledLabel(QString(), TextStyle{}, body_, true);
  title_->setObjectName(QStringLiteral("passage-title"));
  column_->addWidget(title_);
  column_->addSpacing(14);
  rule_ = new Rule(body_);
  column_->addWidget(rule_);
  // Title, gap, rule and this gap are items 0 to 3 of the column. rebuild() counts on exactly one
  // item following the rule when it inserts at the rule's index plus 2.
  column_->addSpacing(16);
  outer->addWidget(scroll_, 1);
  // Makes Qt fill the panel with the palette's Window colour, which rebuild() sets from the theme.
  setAutoFillBackground(true);
  // Must come last: rebuild() uses the header, the badges, the size control and the column without
  // null checks.
  rebuild();
}

void PassagePanel::setInputs(PassagePanelInputs inputs) {
  // Compares with the size the host gave last, not with the one on show. If the host gave 15.5,
  // the reader stepped to 17 and the host sends 15.5 again with a new title, 17 stays; if it sends
  // another size, that one is clamped and taken.
  if (inputs.fontSize != inputs_.fontSize) {
    fontSize_ = clampPassageFontSize(inputs.fontSize);
  }
  inputs_ = std::move(inputs);
  rebuild();
}

void PassagePanel::changePassageFontSize(double step) {
  const double next = clampPassageFontSize(fontSize_ + step);
  // At a limit the clamp returns the current size, so nothing is rebuilt or reported. The exact
  // comparison holds because the limits and the step are multiples of one half, which a double
  // stores exactly.
  if (next == fontSize_) {
    return;
  }
  fontSize_ = next;
  // The new size is stored and shown before the host hears of it, so a setInputs() call from the
  // callback finds the panel up to date.
  rebuild();
  // A copy: the host may hand this panel a new description from inside the callback.
  const std::function<void(double)> report = inputs_.onFontSizeChanged;
  if (report) {
    report(next);
  }
}

// Styles are computed in rebuild() and stored in the widgets, so a palette change has to run it
// again.
void PassagePanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    rebuild();
  }
  QWidget::changeEvent(event);
}

void PassagePanel::rebuild() {
  // setPalette() below can send a PaletteChange event, which leads through changeEvent() back
  // here; the flag ends that nested call at once. It is cleared on the last line, so a new early
  // return in between would block later rebuilds.
  if (applying_) {
    return;
  }
  applying_ = true;
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  cleaned_ = cleanPassageHtml(inputs_.text.value_or(QString()));
  // Decided on the cleaned text, so a passage whose markup cleans down to nothing counts as having
  // no text.
  const bool hasText = !cleaned_.isEmpty();
  const bool hasFigures = !inputs_.figureUrls.empty();
  // Without text, the title decides the direction.
  direction_ = detectPassageDirection(hasText ? QStringView(cleaned_) : QStringView(inputs_.title));
  const bool rtl = direction_ == PassageDirection::rightToLeft;

  QPalette background = palette();
  background.setColor(QPalette::Window, kit::rgba(t.scaffoldBackground));
  setPalette(background);
  // Set on the body alone, so the header keeps the direction of the interface.
  body_->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  // Clamping returns the limits themselves, so at 13.5 "A-" goes off and at 21.5 "A+" does.
  sizeControl_->setEnabledSteps(fontSize_ > kPassageMinFontSize, fontSize_ < kPassageMaxFontSize);

  TextStyle reading = monoNumberStyle(accentText(pal), 10.5, 600);
  styleBadge(readingBadge_, reading, kit::rgba(pal.accentSoft), withAlpha(pal.accent, 0.30));
  // A source that is missing or only spaces becomes empty and hides its badge.
  const QString source = inputs_.source.value_or(QString()).trimmed();
  sourceBadge_->setVisible(!source.isEmpty());
  sourceBadge_->setText(source);
  TextStyle sourceStyle = t.textTheme.labelSmall.withColor(pal.textSecondary).withWeight(600);
  sourceStyle.size = 11.5;
  sourceStyle.families = t.textTheme.bodyMedium.families;
  styleBadge(sourceBadge_, sourceStyle, kit::rgba(pal.surfaceMuted), kit::rgba(pal.border));
  figureBadge_->setVisible(hasFigures);
  figureCount_->setText(QString::number(inputs_.figureUrls.size()));
  applyTextStyle(figureCount_, monoNumberStyle(pal.info, 11, 600));
  // The header declares the badge and its icon as plain QWidget pointers; the casts rely on the
  // constructor having made a BoxFrame and an IconGlyph.
  static_cast<BoxFrame*>(figureBadge_)
      ->setLook(kit::rgba(pal.infoSoft), withAlpha(pal.info, 0.30), 1, 6);
  static_cast<IconGlyph*>(figureIcon_)->set(Icon::image, kit::rgba(pal.info));

  TextStyle titleStyle = t.textTheme.titleLarge.withColor(pal.textPrimary).withWeight(700);
  // The title grows with the text and stays 4.5 larger: 20 at the default 15.5, between 18 and 26
  // overall.
  titleStyle.size = fontSize_ + 4.5;
  titleStyle.height = 1.28;
  titleStyle.families = QStringList{rtl ? fonts::kCairo : fonts::kBricolage};
  titleStyle.letterSpacing = rtl ? 0.0 : -0.4;
  title_->setText(inputs_.title);
  applyTextStyle(title_, titleStyle);
  title_->setAlignment(rtl ? Qt::AlignRight : Qt::AlignLeft);

  TextStyle textStyle = t.textTheme.bodyLarge.withColor(pal.textPrimary);
  textStyle.size = fontSize_;
  textStyle.height = 1.72;
  textStyle.families = QStringList{rtl ? fonts::kPlexSansArabic : fonts::kPlusJakarta};
  if (hasText) {
    // An existing view is given the new content and style and is not made anew. In both branches
    // the index after the rule and its gap puts the text above any figures.
    if (!text_) {
      text_ = new RichContentText(cleaned_, textStyle, body_);
      text_->setObjectName(QStringLiteral("passage-text"));
      text_->setBaseDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
      column_->insertWidget(column_->indexOf(rule_) + 2, text_);
    } else {
      text_->setBaseDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
      text_->setContent(cleaned_, textStyle);
    }
  } else if (text_) {
    // deleteLater() leaves the object alive until control is back in the event loop, while the
    // layout lets go of it at once. The null pointer makes a later passage with text create a new
    // view.
    text_->deleteLater();
    column_->removeWidget(text_);
    text_ = nullptr;
  }
  // The notice stands in only when text and figures are both missing; a passage made of figures
  // alone needs none.
  if (!hasText && !hasFigures) {
    if (!notice_) {
      notice_ = new NoticeBox(body_);
      column_->insertWidget(column_->indexOf(rule_) + 2, notice_);
    }
    static_cast<NoticeBox*>(notice_)->restyle();
  } else if (notice_) {
    notice_->deleteLater();
    column_->removeWidget(notice_);
    notice_ = nullptr;
  }
  if (hasFigures && !figures_) {
    // The gap parts the figures from the text; without text the 16 pixels below the rule already
    // set them off.
    if (hasText) {
      column_->addSpacing(22);
    }
    figures_ = new PassageFigureStrip(inputs_.figureUrls, body_);
    column_->addWidget(figures_);
  }
  // A stretch at the end keeps short content at the top. spacerItem() is null for a widget, and a
  // fixed gap does not expand, so both call for a stretch; a column that already ends in one gets
  // no second.
  if (column_->itemAt(column_->count() - 1)->spacerItem() == nullptr ||
      column_->itemAt(column_->count() - 1)->spacerItem()->expandingDirections() == 0) {
    column_->addStretch(1);
  }
  applying_ = false;
}

}  // namespace lumora
