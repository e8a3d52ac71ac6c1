/*
 * Shows one graded essay attempt as a card: score, time, written answer, stored photo, rubric,
 * feedback and model answer. The content sits in a single body widget that rebuild() replaces
 * whole whenever the attempt, the photo's state or the palette changes. loadSubmissionImage()
 * fetches the photo and moves photoStatus_ along, and rebuild() reads that status to choose what
 * to show, so loading is started before the body is built. A fetch that ends late is recognised by
 * the shared alive flag and a generation number, and its result is dropped.
 */
#include "app/ai/essays/essay_attempt_card.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/ai/essays/essay_attempt_numbers.h"
#include "app/ai/essays/essay_grader_client.h"
#include "app/ai/essays/essay_views_kit.h"
#include "app/content/view/rich_content_text.h"
#include "app/ui/app_palette.h"
#include "app/ui/app_theme.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/styled_views.h"

namespace lumora::essays {
namespace {

// Missing, empty and whitespace-only texts count as the same, so none of them produces an empty
// section.
bool present(const std::optional<QString>& text) {
  return text && !text->trimmed().isEmpty();
}

// The parent both owns the label and supplies the palette for its colour.
QLabel* heading(QWidget* parent, const QString& text) {
  auto* label =
      styledLabel(text, bodyTextStyle(parent, 13.5, 800, appPaletteOf(parent).textPrimary), parent);
  label->setObjectName(QStringLiteral("essay-attempt-heading"));
  return label;
}

TextStyle richStyle(const QWidget* w) {
  return bodyTextStyle(w, 14.5, 400, appPaletteOf(w).textPrimary);
}

// The stored photo fitted in the width, at most 240 high, with rounded corners.
class StoredPhoto : public QWidget {
 public:
  // QImage shares its pixels between copies, so taking the photo by value on each rebuild stays
  // cheap.
  StoredPhoto(QImage image, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), image_(std::move(image)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("essay-stored-photo"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  bool hasHeightForWidth() const override { return true; }
  // Keeps the photo's proportions up to the cap. At width 280 a 1600 x 1200 photo needs 210; at
  // width 320 a 1200 x 1600 one would need 426 and gets 240. The null test also avoids dividing by
  // zero.
  int heightForWidth(int w) const override {
    if (image_.isNull() || image_.width() <= 0) {
      return 0;
    }
    return int(std::min(240.0, double(w) * image_.height() / image_.width()));
  }
  QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A capped photo is narrower than the widget: 1200 x 1600 in 320 x 240 is drawn 180 x 240 from
    // x = 70. The clip follows this target and not the widget, so the rounded corners sit on the
    // picture itself.
    const QSizeF s = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - s.width()) / 2, 0, s.width(), s.height());
    QPainterPath clip;
    clip.addRoundedRect(target, 10, 10);
    p.setClipPath(clip);
    p.drawImage(target, image_);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A press dragged off the photo before release does not count as a tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) {
      onTap_();
    }
  }

 private:
  QImage image_;
  std::function<void()> onTap_;
};

// A bar filled to a fraction.
class RubricBar : public QWidget {
 public:
  // Expects a fraction from 0 to 1, which paintEvent() multiplies by the width: 0.75 of a
  // 200-pixel bar fills 150.
  RubricBar(double fill, QRgb colour, QWidget* parent)
      : QWidget(parent), fill_(fill), colour_(colour) {
    setObjectName(QStringLiteral("essay-rubric-bar"));
    setFixedHeight(8);
  }
  double fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    kit::fillRounded(p, r, 4, kit::rgba(appPaletteOf(this).surfaceMuted));
    // At zero only the muted track is drawn.
    if (fill_ > 0) {
      QRectF part = r;
      part.setWidth(r.width() * fill_);
      // In right-to-left layouts the filled part grows from the right edge.
      if (layoutDirection() == Qt::RightToLeft) {
        part.moveRight(r.right());
      }
      kit::fillRounded(p, part, 4, kit::rgba(colour_));
    }
  }

 private:
  double fill_;
  QRgb colour_;
};

}  // namespace

// The outer layout is made once and stays, while rebuild() swaps the body inside it. Loading comes
// first so that the first body already has its photo section.
EssayAttemptCard::EssayAttemptCard(EssayAttempt attempt, std::optional<QString> modelAnswer,
                                   std::optional<QString> explanation,
                                   std::shared_ptr<EssayGraderClient> grader, QWidget* parent)
    : QWidget(parent),
      attempt_(std::move(attempt)),
      modelAnswer_(std::move(modelAnswer)),
      explanation_(std::move(explanation)),
      grader_(std::move(grader)) {
  setObjectName(QStringLiteral("EssayAttemptCard"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 16);
  loadSubmissionImage();
  rebuild();
}

// A fetch still waiting shares this flag and reads it before it uses the card's pointer.
EssayAttemptCard::~EssayAttemptCard() {
  *alive_ = false;
}

bool EssayAttemptCard::passed() const {
  return isEssayAttemptPassed(attempt_);
}

QString EssayAttemptCard::headerText() const {
  return essayAttemptHeaderText(attempt_);
}

// An equal attempt changes nothing, which spares the rebuild and keeps any text the user has
// selected.
void EssayAttemptCard::setAttempt(EssayAttempt attempt) {
  if (attempt == attempt_) {
    return;
  }
  attempt_ = std::move(attempt);
  loadSubmissionImage();
  rebuild();
}

// Brings the photo's state in line with the attempt's image key, starting a fetch if one is
// needed. It does not rebuild by itself; the callers do that next, and the fetch does it when it
// ends.
void EssayAttemptCard::loadSubmissionImage() {
  std::optional<QString> key;
  if (present(attempt_.answerImageKey)) {
    key = attempt_.answerImageKey->trimmed();
  }
  // A key that is loading, loaded or failed is not fetched again, so a changed attempt with the
  // same photo keeps its picture.
  if (key == loadedKey_ && photoStatus_ != PhotoStatus::none) {
    return;
  }
  loadedKey_ = key;
  photo_ = QImage();
  // Raised before the early return below, so that losing the key also invalidates a running fetch.
  // If key A was fetched as generation 1 and key B as 2, a late answer for A finds 2 and is
  // dropped.
  const std::uint64_t generation = ++generation_;
  if (!key || !grader_) {
    // A key with no grader to fetch it is shown as a failure; no key means no photo section at
    // all.
    photoStatus_ = key ? PhotoStatus::failed : PhotoStatus::none;
    return;
  }
  // Set before the coroutine starts, because it runs at once and could finish before this method
  // returns; a later assignment would overwrite its result.
  photoStatus_ = PhotoStatus::loading;
  std::shared_ptr<bool> alive = alive_;
  // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in the
  // coroutine's frame, whereas captures would be lost with the lambda object when this method
  // returns.
  auto run = [](EssayAttemptCard* self, std::shared_ptr<bool> alive,
                std::shared_ptr<EssayGraderClient> grader, QString key,
                std::uint64_t generation) -> QCoro::Task<void> {
    QImage image;
    try {
      auto fetching = grader->fetchSubmissionImage(key);
      const QByteArray bytes = co_await fetching;
      image = QImage::fromData(bytes);
    } catch (...) {
      // A failed fetch ends like bytes that don't decode: a null image, reported below as failed.
      image = QImage();
    }
    // The order matters: self may point to a destroyed card, so the flag is read before the
    // generation.
    if (!*alive || self->generation_ != generation) {
      co_return;
    }
    self->photo_ = image;
    self->photoStatus_ = image.isNull() ? PhotoStatus::failed : PhotoStatus::loaded;
    self->rebuild();
  };
  // Dropping the task object does not stop the coroutine, which goes on until the fetch ends.
  auto loading = run(this, alive, grader_, *key, generation);
}

void EssayAttemptCard::openPhoto() {
  if (!photo_.isNull()) {
    openZoomableImageDialog(this, QString(), photo_);
  }
}

void EssayAttemptCard::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The colours are fixed in the child widgets when they are made, so a new palette needs a new
  // body.
  if (event->type() == QEvent::PaletteChange) {
    rebuild();
  }
}

void EssayAttemptCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const bool dark = appThemeOf(this).isDark();
  const QRgb status = passed() ? essayGreen(dark) : essayAmber(dark);
  // The inset of 0.75 is half the 1.5 border, which keeps the whole stroke inside the widget.
  kit::fillRounded(p, QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 14, kit::rgba(pal.surface),
                   kit::withOpacity(status, 0.7), 1.5);
}

// Builds under the current body_, so rebuild() must have created the new one before calling this.
QWidget* EssayAttemptCard::photoSection() {
  auto* box = new QWidget(body_);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(heading(box, QStringLiteral("Your Uploaded Image")));
  const AppPalette pal = appPaletteOf(this);
  switch (photoStatus_) {
    case PhotoStatus::loading: {
      auto* area = new QWidget(box);
      area->setObjectName(QStringLiteral("essay-photo-loading"));
      area->setFixedHeight(120);
      auto* centre = new QHBoxLayout(area);
      centre->addWidget(new ProgressRing(28, area), 0, Qt::AlignCenter);
      column->addWidget(area);
      break;
    }
    case PhotoStatus::loaded: {
      // The tap handler lives in a child widget; the guarded pointer makes it do nothing once the
      // card is gone.
      QPointer<EssayAttemptCard> self(this);
      column->addWidget(new StoredPhoto(
          photo_,
          [self] {
            if (self) {
              self->openPhoto();
            }
          },
          box));
      break;
    }
    // rebuild() skips this section when the status is none, so what arrives here is a failed load.
    default: {
      auto* text = styledLabel(QStringLiteral("Could not load stored submission image."),
                               bodyTextStyle(this, 13, 500, pal.textSecondary), box, true);
      text->setObjectName(QStringLiteral("essay-photo-failed"));
      column->addWidget(text);
      break;
    }
  }
  return box;
}

// Replaces the whole body from the current state. It can run again at any time, for instance when
// the photo arrives after the first build.
void EssayAttemptCard::rebuild() {
  // The cast holds because the constructor installs a QVBoxLayout.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  if (body_) {
    layout->removeWidget(body_);
    body_->hide();
    // Deletion waits for the event loop, as the old body or one of its children may still be
    // handling an event. Hiding it at once keeps the two bodies from showing together.
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  layout->addWidget(body_);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  const AppPalette pal = appPaletteOf(this);
  const bool dark = appThemeOf(this).isDark();
  const QRgb status = passed() ? essayGreen(dark) : essayAmber(dark);

  // Header: the score pill and the time.
  auto* header = new QWidget(body_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  auto* pill = new BoxFrame(header);
  pill->setObjectName(QStringLiteral("essay-attempt-score"));
  // Lets a screen reader read the pill as one text.
  pill->setAccessibleName(headerText());
  pill->setLook(withAlpha(status, 0.14), QColor(), 0, 12);
  auto* pillRow = new QHBoxLayout(pill);
  pillRow->setContentsMargins(10, 4, 12, 4);
  pillRow->setSpacing(6);
  pillRow->addWidget(new IconGlyph(passed() ? Icon::checkCircle : Icon::warning, 16,
                                   kit::rgba(status), false, pill));
  pillRow->addWidget(styledLabel(headerText(), monoNumberStyle(status, 13, 700), pill));
  headerRow->addWidget(pill, 0, Qt::AlignLeading | Qt::AlignVCenter);
  headerRow->addStretch(1);
  auto* time = styledLabel(formatAttemptTime(attempt_.createdAt),
                           bodyTextStyle(this, 11.5, 500, pal.textSecondary), header);
  time->setObjectName(QStringLiteral("essay-attempt-time"));
  headerRow->addWidget(time, 0, Qt::AlignVCenter);
  column->addWidget(header);

  if (present(attempt_.answerText)) {
    column->addWidget(heading(body_, QStringLiteral("Your Written Answer")));
    auto* answer = new BoxFrame(body_);
    answer->setObjectName(QStringLiteral("essay-attempt-answer"));
    answer->setLook(kit::rgba(pal.surfaceMuted), kit::rgba(pal.border), 1, 10);
    auto* answerBox = new QVBoxLayout(answer);
    answerBox->setContentsMargins(12, 10, 12, 10);
    auto* text = styledLabel(*attempt_.answerText, bodyTextStyle(this, 14, 400, pal.textPrimary),
                             answer, true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The answer is shown exactly as typed; with automatic detection QLabel could render text that
    // looks like markup.
    text->setTextFormat(Qt::PlainText);
    answerBox->addWidget(text);
    column->addWidget(answer);
  }

  if (photoStatus_ != PhotoStatus::none) {
    column->addWidget(photoSection());
  }

  if (!attempt_.criterionScores.empty()) {
    column->addWidget(heading(body_, QStringLiteral("Rubric Breakdown")));
    for (const EssayCriterionScore& score : attempt_.criterionScores) {
      auto* row = new QWidget(body_);
      row->setObjectName(QStringLiteral("essay-rubric-row"));
      auto* rowColumn = new QVBoxLayout(row);
      rowColumn->setContentsMargins(0, 0, 0, 0);
      rowColumn->setSpacing(5);
      auto* line = new QHBoxLayout;
      line->addWidget(
          styledLabel(score.criterion, bodyTextStyle(this, 13.5, 700, pal.textPrimary), row, true),
          1);
      line->addWidget(
          styledLabel(rubricScoreText(score), monoNumberStyle(pal.textSecondary, 12.5, 700), row),
          0, Qt::AlignTop);
      rowColumn->addLayout(line);
      // One fraction sets both the bar's length and its colour, so the two cannot disagree.
      const double fill = rubricFill(score);
      rowColumn->addWidget(
          new RubricBar(fill, rubricFillPasses(fill) ? essayGreen(dark) : essayAmber(dark), row));
      if (!score.comment.trimmed().isEmpty()) {
        rowColumn->addWidget(styledLabel(
            score.comment, bodyTextStyle(this, 12.5, 500, pal.textSecondary), row, true));
      }
      column->addWidget(row);
    }
  }

  if (!attempt_.feedback.trimmed().isEmpty()) {
    column->addWidget(heading(body_, QStringLiteral("AI Feedback")));
    auto* feedback = new RichContentText(attempt_.feedback, richStyle(this), body_);
    feedback->setObjectName(QStringLiteral("essay-attempt-feedback"));
    column->addWidget(feedback);
  }

  // Either text is enough for the box. The divider belongs to the explanation, so without a model
  // answer it follows the title directly.
  if (present(modelAnswer_) || present(explanation_)) {
    auto* box = new BoxFrame(body_);
    box->setObjectName(QStringLiteral("essay-model-answer"));
    box->setLook(kit::withOpacity(pal.accent, 0.08), kit::withOpacity(pal.accent, 0.25), 1, 12);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 12, 14, 12);
    boxColumn->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new IconGlyph(Icon::menuBook, 18, kit::rgba(pal.accent), false, box));
    head->addWidget(styledLabel(QStringLiteral("Model Answer & Official Explanation"),
                                bodyTextStyle(this, 13.5, 800, accentText(pal)), box, true),
                    1);
    boxColumn->addLayout(head);
    if (present(modelAnswer_)) {
      boxColumn->addWidget(new RichContentText(*modelAnswer_, richStyle(this), box));
    }
    if (present(explanation_)) {
      auto* divider = new QWidget(box);
      divider->setObjectName(QStringLiteral("essay-model-divider"));
      divider->setFixedHeight(1);
      // A plain QWidget paints no background by default; this makes it fill itself with the Window
      // colour set below.
      divider->setAutoFillBackground(true);
      QPalette dividerPalette = divider->palette();
      dividerPalette.setColor(QPalette::Window, kit::withOpacity(pal.accent, 0.25));
      divider->setPalette(dividerPalette);
      boxColumn->addWidget(divider);
      boxColumn->addWidget(new RichContentText(*explanation_, richStyle(this), box));
    }
    column->addWidget(box);
  }
  // A child made after its parent is already visible starts hidden, as happens on later rebuilds.
  body_->show();
  // Repaints the card's own border, whose colour depends on whether the attempt passed.
  update();
}

}  // namespace lumora::essays
