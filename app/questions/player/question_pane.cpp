/*
 * Draws one question as a scrolling card with its pictures, answer tiles, feedback strip and
 * explanation. The pane's constructor creates the widgets from the question, and apply then sets
 * all texts, colours and visibility from inputs_; setInputs and changeEvent run it again later.
 * apply derives a state for each tile with choiceTileState, and the tile blends from its old look
 * to the new one. Taps go back through the callbacks in inputs_, so the pane changes no answer
 * itself and waits for new inputs. Since the widgets are not rebuilt, setInputs must be given the
 * same question the pane was built for.
 */
#include "app/questions/player/question_pane.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "app/content/view/rich_content_text.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion_effect.h"
#include "app/ui/network_image.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"
#include "app/ui/zoomable_image_view.h"

namespace lumora {

// Collects the pictures in display order: the image list first, then the single image field.
// Addresses are trimmed, and blanks and repeats are dropped, with the first place kept. A list of
// " a " and "b" with the single image "a" gives "a", "b".
std::vector<QString> cardImageUrls(const PracticeQuestion& question) {
  std::vector<QString> urls;
  std::set<QString> seen;
  auto add = [&](const QString& raw) {
    const QString url = raw.trimmed();
    if (!url.isEmpty() && seen.insert(url).second) {
      urls.push_back(url);
    }
  };
  for (const QString& url : questionImageList(question)) {
    add(url);
  }
  if (question.questionImage) {
    add(*question.questionImage);
  }
  return urls;
}

// 65 is the code of "A", so index 0 gives "A" and index 2 gives "C". Indexes 0 to 25 cover the
// alphabet.
QString choiceLetter(int index) {
  return QString(QChar(char16_t(65 + index)));
}

// The question's correctChoiceId has the last word when it is present, even if a choice's own
// isRight flag disagrees. The flag counts only when the id is missing.
bool isShownAsRight(const PracticeQuestion& question, const AnswerChoice& choice) {
  if (question.correctChoiceId) {
    return choice.id == *question.correctChoiceId;
  }
  return choice.isRight;
}

// Before the reveal the result depends on the selection alone, so the right answer cannot show
// through. Afterwards being right is tested before being selected: with B right and C picked, A is
// muted, B is right, C is wrong and D is muted.
ChoiceTileState choiceTileState(const PracticeQuestion& question, const AnswerChoice& choice,
                                const std::optional<QString>& selectedChoiceId, bool revealed) {
  const bool selected = selectedChoiceId && *selectedChoiceId == choice.id;
  if (!revealed) {
    return selected ? ChoiceTileState::selected : ChoiceTileState::neutral;
  }
  if (isShownAsRight(question, choice)) {
    return ChoiceTileState::right;
  }
  return selected ? ChoiceTileState::wrong : ChoiceTileState::muted;
}

// Exactly 1 takes the singular word; 0, 5 and all other values take the plural.
QString pointsText(std::int64_t points, const AppLocalizations& texts) {
  return QString::number(points) + u' ' +
         (points == 1 ? texts.pointSingular() : texts.pointPlural());
}

namespace {

// The zoom dialog's content: the picture on black and a close button in the top corner.
class ImageZoomContent : public QWidget {
 public:
  explicit ImageZoomContent(const QString& url) {
    view_ = new ZoomableImageView(3.0, this);
    view_->setUrl(url);
    close_ = new BarIconButton(Icon::close, textsOrEnglishOf(nullptr).closeImage(), this);
    close_->setObjectName(QStringLiteral("zoom-close"));
    close_->setGlyph(Icon::close, QColor(Qt::white));
    close_->setIconSize(28);
    close_->setFixedSize(44, 44);
  }
  QAbstractButton* closeButton() const { return close_; }

 protected:
  // The children are placed by hand because the button floats over the picture. At a width of 400
  // the 44-pixel button goes to x = 400 - 44 - 12 = 344, and raise keeps it above the picture so
  // that it can be clicked.
  void resizeEvent(QResizeEvent*) override {
    view_->setGeometry(rect());
    close_->move(width() - close_->width() - 12, 12);
    close_->raise();
  }

 private:
  ZoomableImageView* view_;
  BarIconButton* close_;
};

// Using the top-level window lets the zoom cover the whole window, not just the tile or card that
// was tapped.
QWidget* overlayHost(QWidget* anchor) {
  return anchor->window();
}

}  // namespace

ModalOverlay* openImageZoomDialog(QWidget* anchor, const QString& url) {
  auto* content = new ImageZoomContent(url);
  content->setObjectName(QStringLiteral("image-zoom"));
  auto* overlay = new ModalOverlay(overlayHost(anchor), content, ModalOverlay::Placement::fill);
  // The overlay is also the connection's context object, so the connection ends with it and the
  // captured pointer is not used after its destruction.
  QObject::connect(content->closeButton(), &QAbstractButton::clicked, overlay,
                   [overlay] { overlay->dismiss(); });
  return overlay;
}

// The letter in its disc.
class LetterDisc : public QWidget {
 public:
  // The disc keeps no colours. It reads from_, to_ and blend_ of its tile while painting, so it
  // changes in step with the tile's background; being the tile's child, it does not outlive it.
  LetterDisc(AnswerChoiceTile* tile, QString letter)
      : QWidget(tile), tile_(tile), letter_(std::move(letter)) {
    setFixedSize(32, 32);
    // Without this the disc would take the click itself, and pressing the letter would not select
    // the choice.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  const QString& letter() const { return letter_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  AnswerChoiceTile* tile_;
  QString letter_;
};

namespace {
constexpr int kTileChangeMs = 200;

TextStyle choiceTextStyle(const AppTheme& t) {
  TextStyle style = t.textTheme.bodyMedium.withColor(NeutralColours::of(t.isDark()).text);
  style.size = 15;
  return style;
}
}  // namespace

void LetterDisc::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = tile_->blend_->value();
  p.setPen(Qt::NoPen);
  p.setBrush(mixColours(tile_->from_.disc, tile_->to_.disc, t));
  p.drawEllipse(QRectF(rect()));
  TextStyle style = appThemeOf(this).textTheme.labelLarge.withWeight(700).withSize(14);
  kit::drawText(p, QRectF(rect()), style, letter_, Qt::AlignCenter,
                mixColours(tile_->from_.letter, tile_->to_.letter, t));
}

// Lays out the letter, the content, the result badge and the points chip, all without their final
// colours: apply has to be called before the tile looks right. The blend starts at 1.0, which
// means that the target look is fully shown and nothing is moving.
AnswerChoiceTile::AnswerChoiceTile(const AnswerChoice& choice, int index, QWidget* parent)
    : QWidget(parent), choiceId_(choice.id), index_(index), blend_(new AnimatedValue(1.0, this)) {
  setObjectName(QStringLiteral("choice-") + choice.id);
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(0);
  disc_ = new LetterDisc(this, choiceLetter(index));
  row->addWidget(disc_, 0, Qt::AlignVCenter);
  row->addSpacing(16);
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  column->setContentsMargins(0, 0, 0, 0);
  // The content block sits in the middle of the row as a whole, formula or plain text.
  column->addStretch(1);
  const QString text = choice.choiceText.trimmed();
  if (!text.isEmpty()) {
    // The trimmed copy only decides whether there is text at all; the content itself is passed on
    // with its spacing untouched.
    text_ = new RichContentText(choice.choiceText, choiceTextStyle(appThemeOf(parent)), this);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Left-to-right content hugs the start of the row in both reading directions.
    column->addWidget(text_, 0, Qt::AlignLeft);
  }
  if (choice.imageUrl && !choice.imageUrl->trimmed().isEmpty()) {
    if (text_) {
      column->addSpacing(8);
    }
    NetworkImageView::Options options;
    options.maxHeight = 160;
    options.placeholderHeight = 96;
    options.padding = 12;
    options.radius = 6;
    options.outlinedErrorIcon = true;
    image_ = new NetworkImageView(options, this);
    image_->setUrl(*choice.imageUrl);
    // Unlike the text and the badge, the picture is not transparent to the mouse, because a tap on
    // it opens the zoom dialog.
    connect(image_, &NetworkImageView::tapped, this,
            [this] { openImageZoomDialog(this, image_->url()); });
    column->addWidget(image_);
  }
  if (!text_ && !image_) {
    // A choice with neither text nor picture still gets some content height next to its letter.
    column->addSpacing(20);
  }
  column->addStretch(1);
  row->addLayout(column, 1);
  badge_ = new QWidget(this);
  badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* badgeRow = new QHBoxLayout(badge_);
  badgeRow->setContentsMargins(12, 0, 0, 0);
  badgeRow->setSpacing(4);
  badgeIcon_ = new IconGlyph(Icon::checkCircle, 18, QColor(), false, badge_);
  badgeText_ = styledLabel(QString(), monoNumberStyle(kKitGreen, 11, 600), badge_);
  badgeRow->addWidget(badgeIcon_);
  badgeRow->addWidget(badgeText_);
  badge_->hide();
  row->addWidget(badge_, 0, Qt::AlignVCenter);
  xp_ = new BoxFrame(this);
  xp_->setObjectName(QStringLiteral("xp-chip"));
  xp_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* xpRow = new QHBoxLayout(xp_);
  xpRow->setContentsMargins(6, 2, 6, 2);
  xpText_ = styledLabel(QString(), TextStyle{}, xp_);
  xpRow->addWidget(xpText_);
  xp_->setLook(withAlpha(kKitGreen, 0.15), withAlpha(kKitGreen, 0.40), 1, 4);
  xp_->hide();
  auto* xpHolder = new QHBoxLayout;
  xpHolder->setContentsMargins(8, 0, 0, 0);
  xpHolder->addWidget(xp_);
  row->addLayout(xpHolder);
  // The tile and its disc are separate widgets painted from the same blend value, so each step of
  // the animation asks both to repaint.
  connect(blend_, &AnimatedValue::valueChanged, this, [this] {
    update();
    disc_->update();
  });
}

QString AnswerChoiceTile::letter() const {
  return static_cast<LetterDisc*>(disc_)->letter();
}

// Governs the click, the hover tint and the cursor. The pane switches it off once the answer is
// revealed.
void AnswerChoiceTile::setTappable(bool tappable) {
  tappable_ = tappable;
  setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Chooses the look for the state, then works out whether and how to move to it. It may be called
// repeatedly with the same values: without a change in the state, fill or border, a running blend
// is left alone.
void AnswerChoiceTile::apply(ChoiceTileState state, bool selected, bool showXp, std::int64_t points,
                             bool dark, const AppLocalizations& texts) {
  const AppPalette pal = appPaletteOf(this);
  const NeutralColours c = NeutralColours::of(dark);
  Look look;
  QString badge;
  QRgb badgeColour = 0;
  Icon badgeIcon = Icon::checkCircle;
  switch (state) {
    case ChoiceTileState::selected:
      look = {withAlpha(kKitOrange, dark ? 0.20 : 0.08), kit::rgba(kKitOrange),
              kit::rgba(kKitOrange), QColor(Qt::white), 2};
      break;
    case ChoiceTileState::neutral:
      look = {kit::rgba(c.card), kit::rgba(c.cardBorder),
              dark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 31), kit::rgba(c.text), 1};
      break;
    case ChoiceTileState::right:
      look = {kit::rgba(pal.successSoft), kit::rgba(pal.success), kit::rgba(kKitGreen),
              QColor(Qt::white), 1};
      badge = texts.choiceCorrect();
      badgeColour = pal.success;
      badgeIcon = Icon::checkCircle;
      break;
    case ChoiceTileState::wrong:
      look = {kit::rgba(pal.dangerSoft), kit::rgba(pal.danger), kit::rgba(kKitRed),
              QColor(Qt::white), 1};
      badge = texts.choiceIncorrect();
      badgeColour = pal.danger;
      badgeIcon = Icon::cancel;
      break;
    case ChoiceTileState::muted:
      look = {kit::rgba(c.card), kit::rgba(c.cardBorder),
              dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 31),
              dark ? QColor(255, 255, 255, 97) : QColor(0, 0, 0, 97), 1};
      break;
  }
  // Replaces the width given in the switch. The picked tile keeps its border of 2 after the
  // reveal, when its state is right or wrong, so the user can still see which one was chosen.
  look.borderWidth = selected ? 2 : 1;
  // The colours are compared as well as the state, because a switch between light and dark changes
  // the look while the state stays the same.
  const bool changed =
      !styled_ || state != state_ || look.fill != to_.fill || look.border != to_.border;
  if (changed) {
    const double t = blend_->value();
    // The new start is the mix now on screen, not the old target. If a blend is halfway from grey
    // to orange when the state changes, the next one begins at that halfway colour, so there is no
    // jump. On the first call start and target are equal.
    from_ = styled_
                ? Look{mixColours(from_.fill, to_.fill, t), mixColours(from_.border, to_.border, t),
                       mixColours(from_.disc, to_.disc, t), mixColours(from_.letter, to_.letter, t),
                       to_.borderWidth}
                : look;
    to_ = look;
    // The first look and changes to a tile that is not visible are taken over at once; only a
    // visible, already styled tile animates. The 200 ms are multiplied by 1000 for run, giving
    // 200000.
    if (styled_ && isVisible()) {
      blend_->run(0.0, 1.0, std::int64_t(kTileChangeMs) * 1000, curves::kLinear);
    } else {
      blend_->jumpTo(1.0);
    }
  }
  styled_ = true;
  state_ = state;
  if (text_) {
    // The text stays the same and is set again only to give it the style of the current theme.
    text_->setContent(text_->text(), choiceTextStyle(appThemeOf(this)));
  }
  if (image_) {
    image_->setBorderColour(kit::rgba(c.cardBorder));
  }
  badge_->setVisible(!badge.isEmpty());
  if (!badge.isEmpty()) {
    badgeIcon_->set(badgeIcon, kit::rgba(badgeColour));
    badgeText_->setText(badge);
    applyTextStyle(badgeText_, monoNumberStyle(badgeColour, 11, 600));
  }
  // Read before setVisible changes it, so the entrance plays when the chip appears and not on
  // later calls that find it already showing.
  const bool xpWasShown = xp_->isVisible();
  xpText_->setText(QStringLiteral("+") + QString::number(points) + QStringLiteral(" XP"));
  applyTextStyle(
      xpText_,
      appThemeOf(this).textTheme.labelSmall.withColor(kKitGreen).withWeight(700).withSize(11));
  xp_->setVisible(showXp);
  if (showXp && !xpWasShown) {
    motions::entrance(xp_);
  }
  update();
}

void AnswerChoiceTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = blend_->value();
  // The width comes from the target alone, so a border changes from 1 to 2 at once while its
  // colour fades.
  const double bw = to_.borderWidth;
  QColor fill = mixColours(from_.fill, to_.fill, t);
  // The tint is for tiles that can still be chosen: a selected tile keeps its own fill, and
  // revealed tiles are not tappable. It mixes in 4 percent orange on top of the running blend.
  if (hovered_ && tappable_ && state_ == ChoiceTileState::neutral) {
    fill = mixColours(fill, kit::rgba(kKitOrange), 0.04);
  }
  kit::fillRounded(p, QRectF(rect()), 8, fill, mixColours(from_.border, to_.border, t), bw);
}

void AnswerChoiceTile::mouseReleaseEvent(QMouseEvent* event) {
  // The position test lets the user back out: a press that is dragged off the tile and released
  // outside selects nothing.
  if (tappable_ && event->button() == Qt::LeftButton && rect().contains(event->pos())) {
    emit tapped(choiceId_);
  }
}

void AnswerChoiceTile::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void AnswerChoiceTile::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

namespace {

TextStyle stemStyleOf(const AppTheme& t) {
  TextStyle style = t.textTheme.bodyLarge.withColor(NeutralColours::of(t.isDark()).text);
  style.size = 17;
  style.height = 1.6;
  return style;
}

TextStyle explanationStyleOf(const AppTheme& t) {
  TextStyle style = t.textTheme.bodyMedium.withColor(NeutralColours::of(t.isDark()).text);
  style.height = 1.5;
  return style;
}

// The bottom-corner tag of a card picture: a button of its own, because the picture, fitted
// inside its frame, may not reach the corner where the tag sits.
class ZoomTag : public QAbstractButton {
 public:
  // The tag attaches itself to the picture: it watches the picture's resize events and its loading
  // status, and places itself again after either. The text style is fixed here, since the
  // white-on-dark tag does not depend on light or dark mode.
  ZoomTag(const QString& label, NetworkImageView* parent) : QAbstractButton(parent), label_(label) {
    setObjectName(QStringLiteral("zoom-tag"));
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    parent->installEventFilter(this);
    connect(parent, &NetworkImageView::statusChanged, this, [this] { place(); });
    style_ = appThemeOf(parent).textTheme.labelSmall.withColor(0xFFFFFFFF).withSize(12);
    // Left margin 8, icon 16, gap 4, the label and right margin 8. A label 50.3 wide gives 86.3,
    // rounded up to 87 so that the last letter is not cut. The positions in paintEvent use the
    // same sums, with the text starting at 8 + 16 + 4 = 28.
    const double w = 8 + 16 + 4 + kit::textWidth(style_, label_) + 8;
    setFixedSize(int(std::ceil(w)), 24);
    place();
  }
  // Bottom right, 8 pixels in, in both reading directions.
  void place() {
    // The cast holds because the constructor accepts only a NetworkImageView as parent. For a
    // picture of 300 by 200 and a tag of 87 by 24 the tag moves to x = 205, y = 168.
    auto* image = static_cast<NetworkImageView*>(parentWidget());
    move(image->width() - width() - 8, image->height() - height() - 8);
    // While the picture is loading or has failed there is nothing to zoom, so the tag stays
    // hidden.
    setVisible(image->status() == NetworkImageView::Status::loaded);
  }
  // The picture already has its new size when its resize event arrives, so place can measure it
  // here. The event is passed on to the base class and not consumed, so the picture still handles
  // it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      place();
    }
    return QAbstractButton::eventFilter(watched, event);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kit::fillRounded(p, QRectF(rect()), 6, QColor(0, 0, 0, 153));
    kit::drawIcon(p, QRectF(8, 0, 16, height()), Icon::zoomIn, 16, Qt::white);
    kit::drawText(p, QRectF(28, 0, width() - 32, height()), style_, label_,
                  Qt::AlignLeft | Qt::AlignVCenter, Qt::white);
  }

 private:
  QString label_;
  TextStyle style_;
};

}  // namespace

// Creates everything whose number depends on the question: pictures, tiles and the optional
// explanation panel. Values that may change later are set by apply at the end.
PlayerQuestionPane::PlayerQuestionPane(QuestionPaneInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("question-pane-") + inputs_.question.id);
  const AppLocalizations& texts = textsOrEnglishOf(parent ? parent : this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  // The content takes the viewport's width, so long text wraps and scrolling is vertical only, in
  // line with the horizontal bar being switched off.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  scroll_->setWidget(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);

  // The question card.
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  numberChipBox_ = new BoxFrame(body);
  auto* chipRow = new QHBoxLayout(numberChipBox_);
  chipRow->setContentsMargins(12, 4, 12, 4);
  numberText_ = styledLabel(QString(), TextStyle{}, numberChipBox_);
  numberText_->setObjectName(QStringLiteral("question-number"));
  chipRow->addWidget(numberText_);
  top->addWidget(numberChipBox_);
  top->addStretch(1);
  points_ = styledLabel(QString(), TextStyle{}, body);
  points_->setObjectName(QStringLiteral("question-points"));
  top->addWidget(points_);
  column->addLayout(top);
  column->addSpacing(16);
  const AppTheme& theme = appThemeOf(body);
  stem_ = new RichContentText(inputs_.question.questionText, stemStyleOf(theme), body);
  stem_->setObjectName(QStringLiteral("question-stem"));
  column->addWidget(stem_, 0, Qt::AlignLeft);
  const std::vector<QString> urls = cardImageUrls(inputs_.question);
  if (!urls.empty()) {
    column->addSpacing(16);
  }
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (i > 0) {
      column->addSpacing(12);
    }
    NetworkImageView::Options options;
    options.maxHeight = 260;
    options.placeholderHeight = 180;
    options.padding = 16;
    options.radius = 8;
    auto* image = new NetworkImageView(options, body);
    image->setObjectName(QStringLiteral("question-image"));
    image->setUrl(urls[i]);
    auto* tag = new ZoomTag(texts.zoomImage(), image);
    // Shared by the picture and its tag, so both open the same zoom. The address is read from the
    // picture at the time of the click.
    const auto zoom = [this, image] { openImageZoomDialog(this, image->url()); };
    connect(image, &NetworkImageView::tapped, this, zoom);
    connect(tag, &QAbstractButton::clicked, this, zoom);
    cardImages_.push_back(image);
    zoomTags_.push_back(tag);
    column->addWidget(image);
  }
  column->addSpacing(20);

  for (std::size_t i = 0; i < inputs_.question.choices.size(); ++i) {
    auto* tile = new AnswerChoiceTile(inputs_.question.choices[i], int(i), body);
    // The callback is looked up in inputs_ when the tap comes, not captured now, so setInputs can
    // replace it without reconnecting. A tap after the reveal is ignored here as well as in the
    // tile.
    connect(tile, &AnswerChoiceTile::tapped, this, [this](const QString& id) {
      if (!inputs_.revealed && inputs_.onSelect) {
        inputs_.onSelect(id);
      }
    });
    tiles_.push_back(tile);
    column->addWidget(tile);
    column->addSpacing(12);
  }
  column->addSpacing(20);

  // Feedback strip.
  feedback_ = new BoxFrame(body);
  feedback_->setObjectName(QStringLiteral("answer-feedback"));
  auto* strip = new QHBoxLayout(feedback_);
  strip->setContentsMargins(16, 12, 16, 12);
  strip->setSpacing(0);
  feedbackIcon_ = new IconGlyph(Icon::checkCircleOutline, 24, QColor(), false, feedback_);
  strip->addWidget(feedbackIcon_);
  strip->addSpacing(12);
  feedbackText_ = styledLabel(QString(), TextStyle{}, feedback_, true);
  strip->addWidget(feedbackText_, 1);
  explanationToggle_ = new FlatButton(QString(), Icon::keyboardArrowDown, feedback_);
  explanationToggle_->setObjectName(QStringLiteral("explanation-toggle"));
  connect(explanationToggle_, &QAbstractButton::clicked, this, [this] {
    if (inputs_.onToggleExplanation) {
      inputs_.onToggleExplanation();
    }
  });
  strip->addSpacing(8);
  strip->addWidget(explanationToggle_);
  column->addWidget(feedback_);
  // The gap is a widget and not layout spacing so that apply can hide it when the strip or the
  // explanation is absent.
  explanationSpacer_ = new QWidget(body);
  explanationSpacer_->setFixedHeight(16);
  column->addWidget(explanationSpacer_);

  const QString explanationText = inputs_.question.explanation.value_or(QString());
  // Without a real explanation the panel and its parts stay null. A null explanationPanel_ is then
  // the sign for apply and setInputs to hide the toggle and skip the panel.
  if (!explanationText.trimmed().isEmpty()) {
    explanationPanel_ = new BoxFrame(body);
    explanationPanel_->setObjectName(QStringLiteral("explanation-panel"));
    auto* panel = new QVBoxLayout(explanationPanel_);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    explanationIcon_ =
        new IconGlyph(Icon::lightbulbOutline, 20, kit::rgba(kKitAmber), false, explanationPanel_);
    head->addWidget(explanationIcon_);
    explanationTitle_ = styledLabel(QString(), TextStyle{}, explanationPanel_);
    head->addWidget(explanationTitle_, 1);
    panel->addLayout(head);
    panel->addSpacing(12);
    explanation_ =
        new RichContentText(explanationText, explanationStyleOf(theme), explanationPanel_);
    explanation_->setObjectName(QStringLiteral("explanation-text"));
    panel->addWidget(explanation_, 0, Qt::AlignLeft);
    column->addWidget(explanationPanel_);
  }
  column->addStretch(1);
  // Passing false means that a pane opened on an already revealed question shows its result
  // without the shake or scale of a fresh answer.
  apply(false);
}

// Compares old and new flags so that motion marks a change and not a state: revealed going from
// false to true animates the picked tile, while true to true only refreshes. tiles_ is left as it
// is, so the new question needs at least as many choices as the pane has tiles.
void PlayerQuestionPane::setInputs(QuestionPaneInputs inputs) {
  const bool wasRevealed = inputs_.revealed;
  const bool wasExplained = inputs_.showExplanation;
  inputs_ = std::move(inputs);
  apply(inputs_.revealed && !wasRevealed);
  // Comes after apply, which is what makes the panel visible; the entrance then plays on a panel
  // already shown with its final content.
  if (explanationPanel_ && inputs_.showExplanation && !wasExplained) {
    motions::entrance(explanationPanel_);
  }
}

void PlayerQuestionPane::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) {
    apply(false);
  }
  QWidget::changeEvent(event);
}

// Brings all widgets in line with inputs_, the theme and the language, and may be repeated freely.
// revealedNow is true just for the update that reveals the answer, and only then does the picked
// tile move.
void PlayerQuestionPane::apply(bool revealedNow) {
  // A palette or language event that reaches the pane during restyling comes back here through
  // changeEvent. The flag makes the inner call return at once instead of recursing, so any exit
  // added below must clear it again.
  if (applying_) {
    return;
  }
  applying_ = true;
  const AppTheme& t = appThemeOf(this);
  const bool dark = t.isDark();
  const NeutralColours c = NeutralColours::of(dark);
  const AppLocalizations& texts = textsOrEnglishOf(this);
  const PracticeQuestion& q = inputs_.question;

  numberChipBox_->setLook(kit::rgba(c.card), kit::rgba(c.cardBorder), 1, 6);
  numberText_->setText(texts.questionNumberLabel() + u' ' + QString::number(inputs_.number));
  applyTextStyle(numberText_, t.textTheme.labelLarge.withWeight(700).withColor(kKitOrange));
  points_->setText(pointsText(q.points, texts));
  applyTextStyle(points_, t.textTheme.labelSmall.withColor(c.muted));
  stem_->setContent(q.questionText, stemStyleOf(t));
  for (NetworkImageView* image : cardImages_) {
    image->setBorderColour(kit::rgba(c.cardBorder));
  }

  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    // Tile i belongs to choice i, in the order in which the constructor created them.
    const AnswerChoice& choice = q.choices[i];
    const ChoiceTileState state =
        choiceTileState(q, choice, inputs_.selectedChoiceId, inputs_.revealed);
    const bool selected = inputs_.selectedChoiceId && *inputs_.selectedChoiceId == choice.id;
    // The chip goes to the picked tile after a correct answer. When the user was wrong, the right
    // tile is marked but gets no points. A missing result counts as not correct.
    const bool showXp = inputs_.revealed && selected && inputs_.correct == true;
    tiles_[i]->apply(state, selected, showXp, q.points, dark, texts);
    tiles_[i]->setTappable(!inputs_.revealed);
    // Skipped when the user has asked for reduced motion; colours and badges still show the
    // result. A correct pick grows slightly into place, a wrong one shakes, and the other tiles
    // stay still.
    if (revealedNow && selected && !MotionWatch::reduced()) {
      if (inputs_.correct == true) {
        motions::scaleIn(tiles_[i], 0.98, 300, curves::kEaseOutCubic);
      } else {
        motions::shake(tiles_[i], 350, 4, 0.0873, CubicCurve{0.645, 0.045, 0.355, 1});
      }
    }
  }

  // Before the reveal the result may be missing, which gives red here, but the strip is hidden at
  // that time, so the colour is not seen.
  const QRgb fc = inputs_.correct == true ? kKitGreen : kKitRed;
  feedback_->setLook(withAlpha(fc, dark ? 0.20 : 0.10), withAlpha(fc, 0.50), 1, 8);
  feedbackIcon_->set(inputs_.correct == true ? Icon::checkCircleOutline : Icon::highlightOff,
                     kit::rgba(fc));
  feedbackText_->setText(inputs_.correct == true ? texts.correctAnswerFeedback()
                                                 : texts.choiceIncorrect());
  applyTextStyle(feedbackText_, t.textTheme.titleSmall.withWeight(700).withSize(16).withColor(fc));
  const bool hasExplanation = explanationPanel_ != nullptr;
  explanationToggle_->setVisible(hasExplanation);
  explanationToggle_->setText(inputs_.showExplanation ? texts.hideExplanation()
                                                      : texts.viewExplanation());
  explanationToggle_->setAccessibleName(explanationToggle_->text());
  explanationToggle_->setIcon(inputs_.showExplanation ? Icon::keyboardArrowUp
                                                      : Icon::keyboardArrowDown);
  explanationToggle_->setLook(t.textTheme.labelLarge.withWeight(600).withColor(fc), kit::rgba(fc),
                              20);
  // isHidden reads the strip's own flag, while isVisible would also be false when a parent is not
  // on screen yet. This makes the test independent of whether the pane itself has been shown.
  const bool stripWasShown = !feedback_->isHidden();
  feedback_->setVisible(inputs_.revealed);
  explanationSpacer_->setVisible(inputs_.revealed && hasExplanation);
  // everApplied_ is false during the constructor's call, so a question that opens already revealed
  // has its strip in place without an entrance.
  if (inputs_.revealed && !stripWasShown && everApplied_) {
    motions::entrance(feedback_);
  }
  if (explanationPanel_) {
    explanationPanel_->setLook(kit::rgba(c.card), kit::rgba(c.cardBorder), 1, 8);
    explanationTitle_->setText(texts.explanationTitle());
    applyTextStyle(explanationTitle_, t.textTheme.titleSmall.withWeight(700).withColor(c.text));
    explanation_->setContent(explanation_->text(), explanationStyleOf(t));
    // Both flags are needed: showExplanation alone must not show the explanation before the answer
    // is revealed.
    explanationPanel_->setVisible(inputs_.revealed && inputs_.showExplanation);
  }
  everApplied_ = true;
  applying_ = false;
}

}  // namespace lumora
