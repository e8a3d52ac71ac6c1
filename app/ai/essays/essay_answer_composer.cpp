/*
 * Runs the answer panel of an essay prompt: it builds the widgets once, then redraws their state
 * from the owner's props and a few local fields. Handlers change that state first and then call
 * sync(), which derives texts, visibility and enabled flags from it. A photo goes from
 * pickEssayPhoto() to prepareEssayPhoto() and out through actions_.photoPrepared; it appears in
 * the panel only when the owner hands it back through setProps(). The coroutines hold their own
 * copy of alive_ and test it after waiting, because the composer may be retired or destroyed in
 * the meantime.
 */
#include "app/ai/essays/essay_answer_composer.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/ai/essays/essay_composer_rules.h"
#include "app/ai/essays/essay_photo_optimizer.h"
#include "app/ai/essays/essay_views_kit.h"
#include "app/ui/app_button.h"
#include "app/ui/app_palette.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/styled_views.h"

namespace lumora::essays {
namespace {

// One slot shared by all composers, created on first use and empty until a picker is set. It is
// returned by reference so that the setter can assign to it.
EssayPhotoPicker& pickerSlot() {
  static EssayPhotoPicker picker;
  return picker;
}

// The static dialog call runs its own modal loop and returns only when the user has finished, so
// this coroutine never suspends. A cancelled dialog gives an empty path, which becomes nullopt.
QCoro::Task<std::optional<QString>> pickWithDialog(QWidget* parent) {
  const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Choose a photo"));
  co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

const QString kErrorPrefixPick = QStringLiteral("Unable to pick image file: ");
const QString kErrorPrefixOptimize = QStringLiteral("Unable to optimize selected photo: ");

}  // namespace

// The slot is read at the start of each pick, so a new picker also serves composers that already
// exist, while a pick under way keeps the copy it took.
void setEssayPhotoPicker(EssayPhotoPicker picker) {
  pickerSlot() = std::move(picker);
}

// The attached photo cropped to fill a 68 x 68 rounded square.
class EssayAnswerComposer::Thumbnail : public QWidget {
 public:
  explicit Thumbnail(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("essay-photo-thumb"));
    setFixedSize(68, 68);
  }
  // sync() calls this on each edit while a photo is attached, so equal bytes return early instead
  // of decoding the photo again.
  void setBytes(const QByteArray& bytes) {
    if (bytes == bytes_) {
      return;
    }
    bytes_ = bytes;
    // Scaled to cover 136 x 136, twice the widget's side, so a display with a pixel ratio of 2
    // still gets full detail. A 4000 x 3000 photo becomes 181 x 136. Bytes that don't decode leave
    // a null image, which paintEvent() replaces with an icon.
    image_ = QImage::fromData(bytes).scaled(68 * 2, 68 * 2, Qt::KeepAspectRatioByExpanding,
                                            Qt::SmoothTransformation);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    p.setClipPath(clip);
    const AppPalette pal = appPaletteOf(this);
    p.fillRect(rect(), kit::rgba(pal.surfaceMuted));
    if (image_.isNull()) {
      kit::drawIcon(p, QRectF(rect()), Icon::image, 28, kit::rgba(pal.textSecondary));
      return;
    }
    // Covers the square and centres the overflow, which the clip cuts away. A 181 x 136 image
    // becomes 90.5 x 68 and starts at x = (68 - 90.5) / 2 = -11.25.
    const QSizeF s = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(),
                        s.height());
    p.drawImage(target, image_);
  }

 private:
  QByteArray bytes_;
  QImage image_;
};

// build() comes first because the later steps use its widgets.
EssayAnswerComposer::EssayAnswerComposer(EssayComposerProps props, EssayComposerActions actions,
                                         const QString& initialText, QWidget* parent)
    : QWidget(parent), props_(std::move(props)), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("EssayAnswerComposer"));
  build();
  // The flag silences the textChanged handler, so the initial text is not reported to the owner as
  // an edit by the user.
  clearing_ = true;
  editor_->setPlainText(initialText);
  clearing_ = false;
  restyle();
  sync();
}

// Waiting coroutines share the flag, so it outlives this object and tells them not to touch any
// member.
EssayAnswerComposer::~EssayAnswerComposer() {
  *alive_ = false;
}

// Creates the widgets and connections once. Colours are left to restyle() and everything that
// depends on state to sync().
void EssayAnswerComposer::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);

  titleRow_ = new QWidget(this);
  auto* title = new QHBoxLayout(titleRow_);
  title->setContentsMargins(0, 0, 0, 0);
  title->setSpacing(8);
  titleIcon_ = new IconGlyph(kNoteIcon, 20, QColor(), false, titleRow_);
  title_ = new QLabel(QStringLiteral("Your Answer"), titleRow_);
  words_ = new QLabel(titleRow_);
  words_->setObjectName(QStringLiteral("essay-word-label"));
  title->addWidget(titleIcon_);
  title->addWidget(title_, 1);
  title->addWidget(words_);
  column->addWidget(titleRow_);

  editor_ = new QPlainTextEdit(this);
  editor_->setObjectName(QStringLiteral("essay-answer-editor"));
  editor_->setPlaceholderText(
      QStringLiteral("Write your complete explanation or attach a clear photo of your handwritten "
                     "solution below..."));
  editor_->setMinimumHeight(170);
  // Tab moves on to the next control instead of typing a tab character, which keeps the panel
  // usable from the keyboard.
  editor_->setTabChangesFocus(true);
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    // Changes made by the composer itself are not passed on; the code that sets clearing_ calls
    // sync() on its own.
    if (clearing_) {
      return;
    }
    if (actions_.textChanged) {
      actions_.textChanged(editor_->toPlainText());
    }
    sync();
  });
  column->addWidget(editor_);

  attachBox_ = new QWidget(this);
  auto* attachColumn = new QVBoxLayout(attachBox_);
  attachColumn->setContentsMargins(0, 0, 0, 0);
  attachColumn->setSpacing(6);
  attach_ =
      new AppButton(AppButton::Kind::outlined, QStringLiteral("Attach Photo (< 5 MB)"), attachBox_);
  attach_->setObjectName(QStringLiteral("essay-attach-photo"));
  attach_->setLeadingIcon(kAddPhotoIcon);
  // A QCoro task starts at once and keeps running after its task object is dropped, so the local
  // may go out of scope here.
  connect(attach_, &QAbstractButton::clicked, this, [this] { auto picking = pickEssayPhoto(); });
  hint_ = new QLabel(QStringLiteral("Photos auto-optimized · JPEG, PNG, or WebP"), attachBox_);
  attachColumn->addWidget(attach_, 0, Qt::AlignLeading);
  attachColumn->addWidget(hint_);
  column->addWidget(attachBox_);

  attached_ = new QWidget(this);
  attached_->setObjectName(QStringLiteral("essay-attached-photo"));
  auto* attachedRow = new QHBoxLayout(attached_);
  attachedRow->setContentsMargins(0, 0, 0, 0);
  attachedRow->setSpacing(12);
  thumb_ = new Thumbnail(attached_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  photoName_ = new QLabel(attached_);
  photoName_->setObjectName(QStringLiteral("essay-photo-name"));
  photoName_->setWordWrap(true);
  photoSize_ = new QLabel(attached_);
  photoSize_->setObjectName(QStringLiteral("essay-photo-size"));
  texts->addWidget(photoName_);
  texts->addWidget(photoSize_);
  texts->addStretch(1);
  remove_ = new BarIconButton(kDeleteIcon, QStringLiteral("Remove attached image"), attached_);
  remove_->setObjectName(QStringLiteral("essay-remove-photo"));
  connect(remove_, &QAbstractButton::clicked, this, [this] {
    // Only asks the owner to remove the photo. The row disappears when props without an image
    // arrive.
    if (actions_.removePhoto && !props_.submitting) {
      actions_.removePhoto();
    }
  });
  attachedRow->addWidget(thumb_, 0, Qt::AlignTop);
  attachedRow->addLayout(texts, 1);
  attachedRow->addWidget(remove_, 0, Qt::AlignVCenter);
  column->addWidget(attached_);

  errorRow_ = new QWidget(this);
  errorRow_->setObjectName(QStringLiteral("essay-composer-error"));
  auto* errorLine = new QHBoxLayout(errorRow_);
  errorLine->setContentsMargins(0, 0, 0, 0);
  errorLine->setSpacing(6);
  errorIcon_ = new IconGlyph(Icon::errorCircle, 18, QColor(), false, errorRow_);
  error_ = new QLabel(errorRow_);
  error_->setWordWrap(true);
  errorLine->addWidget(errorIcon_, 0, Qt::AlignTop);
  errorLine->addWidget(error_, 1);
  column->addWidget(errorRow_);

  submit_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Submit for AI Grading"), this);
  submit_->setObjectName(QStringLiteral("essay-submit"));
  submit_->setLeadingIcon(kAiIcon);
  submit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(submit_, &QAbstractButton::clicked, this,
          [this] { auto submitting = submitComposedAnswer(); });
  column->addWidget(submit_);
}

// Applies what depends on the theme alone. The word label is missing here because its colour also
// depends on the word count, so sync() styles it.
void EssayAnswerComposer::restyle() {
  const AppPalette pal = appPaletteOf(this);
  titleIcon_->set(kNoteIcon, kit::rgba(pal.accent));
  applyTextStyle(title_, bodyTextStyle(this, 16, 800, pal.textPrimary));
  applyTextStyle(hint_, bodyTextStyle(this, 12, 500, pal.textSecondary));
  applyTextStyle(photoName_, bodyTextStyle(this, 13.5, 700, pal.textPrimary));
  applyTextStyle(photoSize_, bodyTextStyle(this, 12, 500, pal.textSecondary));
  editor_->setFont(bodyTextStyle(this, 15, 400, pal.textPrimary).font());
  editor_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 12px; padding: 8px; "
                     "background: %2; color: %3; }")
          .arg(kit::rgba(pal.borderStrong).name(), kit::rgba(pal.surface).name(),
               kit::rgba(pal.textPrimary).name()));
  const bool dark = appThemeOf(this).isDark();
  errorIcon_->set(Icon::errorCircle, kit::rgba(essayRed(dark)));
  applyTextStyle(error_, bodyTextStyle(this, 13, 600, essayRed(dark)));
  remove_->setGlyph(kDeleteIcon, kit::rgba(essayRed(dark)));
}

void EssayAnswerComposer::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // sync() must follow restyle(), since the word label takes its colour there.
  if (event->type() == QEvent::PaletteChange) {
    restyle();
    sync();
  }
}

void EssayAnswerComposer::setProps(EssayComposerProps props) {
  if (props == props_) {
    return;
  }
  props_ = std::move(props);
  // The picked size belongs to the photo that has just gone; kept, it would be shown beside the
  // next one.
  if (!props_.attachedImage) {
    pickedSize_.reset();
  }
  sync();
}

// Final for this composer, as nothing sets the flag back to true. With the actions emptied, a
// later submit or remove click has no effect.
void EssayAnswerComposer::retire() {
  *alive_ = false;
  actions_ = {};
}

// Collects the props, the local state and the live editor text for the shared rule. It decides
// both the button's state and whether submitComposedAnswer() goes ahead.
bool EssayAnswerComposer::canSubmit() const {
  EssayComposerInputs in;
  in.textAllowed = props_.textAllowed;
  in.imageAllowed = props_.imageAllowed;
  in.minWords = props_.minWords;
  in.submitting = props_.submitting;
  in.quotaReached = props_.quotaReached;
  in.optimizing = optimizing_;
  in.hasPhoto = props_.attachedImage.has_value();
  in.text = editor_->toPlainText();
  return canSubmitEssayAnswer(in);
}

// An empty local error does not hide the owner's error, and resetting the local one brings the
// owner's back.
QString EssayAnswerComposer::shownError() const {
  if (localError_ && !localError_->isEmpty()) {
    return *localError_;
  }
  return props_.errorText.value_or(QString());
}

QString EssayAnswerComposer::wordLabelText() const {
  return essayWordLabel(countEssayWords(editor_->toPlainText()), props_.minWords);
}

bool EssayAnswerComposer::wordLabelWarns() const {
  return essayWordLabelWarns(countEssayWords(editor_->toPlainText()), props_.minWords,
                             props_.attachedImage.has_value());
}

// Safe to repeat: it only derives the view from the current state. It runs on each edit, so costly
// work here would slow typing.
void EssayAnswerComposer::sync() {
  const AppPalette pal = appPaletteOf(this);
  const bool dark = appThemeOf(this).isDark();
  const bool open = !props_.submitting && !props_.quotaReached;

  words_->setVisible(props_.textAllowed);
  words_->setText(wordLabelText());
  applyTextStyle(words_, bodyTextStyle(this, 13, 700,
                                       wordLabelWarns() ? essayAmber(dark) : pal.textSecondary));
  editor_->setVisible(props_.textAllowed);
  editor_->setReadOnly(!open);
  editor_->setEnabled(open);

  // With images allowed, either the attach button or the attached photo is shown, never both.
  const bool hasPhoto = props_.attachedImage.has_value();
  attachBox_->setVisible(props_.imageAllowed && !hasPhoto);
  attached_->setVisible(props_.imageAllowed && hasPhoto);
  attach_->setText(optimizing_ ? QStringLiteral("Optimizing Photo…")
                               : QStringLiteral("Attach Photo (< 5 MB)"));
  attach_->setEnabled(open && !optimizing_);
  if (hasPhoto) {
    thumb_->setBytes(*props_.attachedImage);
    const QString name = props_.attachedImageName.value_or(QString());
    photoName_->setText(name.isEmpty() ? QStringLiteral("handwritten_answer.jpg") : name);
    // Pairs the size of the attached bytes with the size of the picked file, which is set only
    // when the optimiser changed the photo.
    photoSize_->setText(essayPhotoSizeLine(props_.attachedImage->size(), pickedSize_));
    remove_->setEnabled(!props_.submitting);
  }

  const QString error = shownError();
  // An error made of spaces alone takes no room in the panel.
  errorRow_->setVisible(!error.trimmed().isEmpty());
  error_->setText(error);

  submit_->setBusy(props_.submitting ? std::optional<QString>(QStringLiteral("Grading with AI..."))
                                     : std::nullopt);
  submit_->setEnabled(canSubmit());
}

// Sends the text and clears the editor only on success; after a refusal the text stays for another
// try.
QCoro::Task<void> EssayAnswerComposer::submitComposedAnswer() {
  std::shared_ptr<bool> alive = alive_;
  // Checked again here because the method is public and can be called without the button.
  if (!canSubmit() || !actions_.submit) {
    co_return;
  }
  localError_.reset();
  sync();
  const bool ok = co_await actions_.submit(editor_->toPlainText());
  // The flag must be read before any member, since the composer may have gone during the wait.
  if (ok && *alive) {
    // The owner is not told of this clearing as an edit, so sync() has to refresh the word count
    // and the button afterwards.
    clearing_ = true;
    editor_->clear();
    clearing_ = false;
    sync();
  }
}

QCoro::Task<void> EssayAnswerComposer::pickEssayPhoto() {
  std::shared_ptr<bool> alive = alive_;
  // One photo is prepared at a time; a second pick during that work ends here.
  if (optimizing_) {
    co_return;
  }
  localError_.reset();
  sync();
  // A local copy keeps the callable alive across the wait, even if the slot is replaced meanwhile.
  // An empty slot falls back to the file dialog.
  const EssayPhotoPicker picker = pickerSlot() ? pickerSlot() : EssayPhotoPicker(pickWithDialog);
  QByteArray bytes;
  QString fileName;
  try {
    const std::optional<QString> path = co_await picker(this);
    // A cancelled pick ends quietly, with no error shown.
    if (!path || !*alive) {
      co_return;
    }
    bytes = readPickedEssayPhoto(*path);
    fileName = QFileInfo(*path).fileName();
  } catch (const AppException& e) {
    if (*alive) {
      localError_ = kErrorPrefixPick + e.message();
      sync();
    }
    co_return;
  } catch (const std::exception& e) {
    if (*alive) {
      localError_ = kErrorPrefixPick + QString::fromUtf8(e.what());
      sync();
    }
    co_return;
  }
  // Outside the try block, because prepareEssayPhoto() reports its own failures under a different
  // prefix.
  co_await prepareEssayPhoto(std::move(bytes), std::move(fileName));
}

QCoro::Task<void> EssayAnswerComposer::prepareEssayPhoto(QByteArray bytes, QString fileName) {
  std::shared_ptr<bool> alive = alive_;
  // Set before the first wait, so that sync() disables the attach button and canSubmit() sees the
  // work in progress.
  optimizing_ = true;
  localError_.reset();
  sync();
  // Both handlers only record the message; the state is then reset in one place below.
  std::optional<QString> failure;
  try {
    const PreparedEssayPhoto photo =
        co_await optimizeEssayPhotoIfLarge(std::move(bytes), std::move(fileName));
    if (!*alive) {
      co_return;
    }
    // Cleared, and the picked size stored, before the callback: the owner may call setProps() from
    // inside it, and that sync() must already see the finished state.
    optimizing_ = false;
    pickedSize_ = photo.optimized ? std::optional<std::int64_t>(photo.pickedSize) : std::nullopt;
    if (actions_.photoPrepared) {
      actions_.photoPrepared(photo.bytes, photo.fileName);
    }
    // The callback may have retired or destroyed the composer, so the flag is tested a second
    // time.
    if (*alive) {
      sync();
    }
    co_return;
  } catch (const AppException& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (*alive) {
    optimizing_ = false;
    localError_ = kErrorPrefixOptimize + *failure;
    sync();
  }
}

}  // namespace lumora::essays
