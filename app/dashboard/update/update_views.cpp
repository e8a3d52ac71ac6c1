/*
 * Shows the state of an update as a banner whose height follows its content, and as a dialog for a
 * finished download. The controller's listener calls refresh, which lets rebuild choose the
 * content for the current state and then animates the banner to the new natural height. While a
 * download is shown, reports change the existing widgets, found by their object names, instead of
 * replacing them. Clicks go back to the controller, apart from minimising, which uses the two
 * callbacks given to the constructor.
 */
#include "app/dashboard/update/update_views.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/dashboard/dashboard_kit.h"
#include "app/ui/app_button.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/overlays.h"
#include "app/ui/shared_views.h"

namespace lumora {
namespace {

constexpr Icon kSystemUpdate = static_cast<Icon>(0xe62a);
constexpr Icon kDownload = static_cast<Icon>(0xe2c4);  // file_download
constexpr Icon kMinimize = static_cast<Icon>(0xe931);
constexpr Icon kInstall = static_cast<Icon>(0xe884);  // get_app

// Returns a function, not a finished style, so the colours come from whichever theme is passed at
// each call. The arguments are captured by value and outlive this call.
TextBlock::StyleOf styleOf(double size, int weight, bool secondary, bool mono = false) {
  return [=](const AppTheme& t) {
    TextStyle s = t.textTheme.bodyMedium;
    if (mono) {
      s.families = QStringList{QStringLiteral("IBM Plex Mono"), QStringLiteral("monospace")};
    }
    s.size = size;
    s.weight = weight;
    s.height = 1.35;
    const AppPalette pal = paletteOfTheme(t);
    s.color = secondary ? pal.textSecondary : pal.textPrimary;
    return s;
  };
}

// Text of at most `lines` lines, the last one cut with an ellipsis.
class ClampedText : public QWidget {
 public:
  ClampedText(QString text, TextBlock::StyleOf style, int lines, QWidget* parent = nullptr)
      : QWidget(parent), text_(std::move(text)), style_(std::move(style)), lines_(lines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Rounded up, since a truncated fraction of a pixel could cut the descenders of the last line.
    return int(std::ceil(kit::clampedHeight(style(), text_, width, lines_)));
  }
  QSize sizeHint() const override { return QSize(240, heightForWidth(240)); }
  // The height is measured at 240 pixels although the width may shrink to 40, where the text would
  // wrap into far more lines.
  QSize minimumSizeHint() const override { return QSize(40, heightForWidth(240)); }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setLayoutDirection(layoutDirection());
    kit::drawClamped(p, QRectF(rect()), style(), text_, lines_, Qt::AlignLeading | Qt::AlignTop);
  }

 private:
  // Looked up for each measurement and each paint, so a changed theme takes effect without a new
  // widget.
  TextStyle style() const { return style_(appThemeOf(this)); }
  QString text_;
  TextBlock::StyleOf style_;
  int lines_;
};

// Trimmed twice: first so that leading blank lines do not count as the first line, then to drop a
// carriage return before the break. "\n\nFaster start\r\n- fixes" gives "Faster start"; blank
// notes give an empty text, which the banner replaces.
QString firstLine(const QString& notes) {
  const QString trimmed = notes.trimmed();
  const qsizetype newline = trimmed.indexOf(u'\n');
  return (newline < 0 ? trimmed : trimmed.left(newline)).trimmed();
}

}  // namespace

// ---- the thin bar ----

ThinProgressBar::ThinProgressBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(4);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Begins without a value, as a sweeping bar, unless motion is reduced.
  setValue(std::nullopt);
}

// No value means the length is unknown and the bar sweeps. The timer runs only in that case, so a
// bar with a value causes no periodic repaints.
void ThinProgressBar::setValue(std::optional<double> fraction) {
  value_ = fraction;
  // The motion setting is read here alone; a change while the bar is shown takes effect at the
  // next setValue.
  const bool running = !fraction && !MotionWatch::reduced();
  // A running timer is kept, so repeated calls without a value do not speed up or restart the
  // sweep.
  if (running && !timer_) {
    timer_ = startTimer(16);
  } else if (!running && timer_) {
    killTimer(timer_);
    timer_ = 0;
  }
  update();
}

void ThinProgressBar::timerEvent(QTimerEvent*) {
  // 90 steps of 16 ms make one sweep last about 1.4 seconds.
  phase_ = (phase_ + 1) % 90;
  update();
}

void ThinProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const QRectF r(rect());
  kit::fillRounded(p, r, r.height() / 2, kit::withOpacity(pal.accent, 0.16));
  QRectF bar;
  if (value_) {
    bar = QRectF(r.left(), r.top(), r.width() * std::clamp(*value_, 0.0, 1.0), r.height());
  } else {
    const double w = r.width() * 0.3;
    // The sweep starts fully outside the left edge and leaves at the right. In a bar 200 wide the
    // piece is 60 wide: phase 0 puts it at -60, phase 45 at 70, in the middle, and phase 89 at
    // about 197. The intersection cuts off what lies outside.
    const double x = r.left() - w + (r.width() + w) * (phase_ / 90.0);
    bar = QRectF(x, r.top(), w, r.height()).intersected(r);
  }
  if (layoutDirection() == Qt::RightToLeft) {
    // Both kinds of bar are computed left to right and flipped here, so the fill grows from the
    // right in right-to-left layouts.
    bar = kit::mirrored(bar, r.width(), true);
  }
  if (bar.width() > 0) {
    kit::fillRounded(p, bar, r.height() / 2, kit::rgba(pal.accent));
  }
}

// ---- the banner ----

namespace {

QString downloadTitle(const UpdateDownloading& d) {
  return QStringLiteral("Downloading update v") + d.manifest.version;
}

QString downloadSizeLine(const UpdateDownloading& d) {
  return downloadSizeText(d.received, d.total) + QStringLiteral(" • Continuing in background");
}

}  // namespace

UpdateBanner::UpdateBanner(std::shared_ptr<UpdateController> controller,
                           std::function<bool()> minimised, std::function<void()> minimise,
                           QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      minimised_(std::move(minimised)),
      minimise_(std::move(minimise)),
      height_(new AnimatedValue(0, this)) {
  setObjectName(QStringLiteral("UpdateBanner"));
  // sizeHint reports the animated value, so the layout has to be told at each step; heightChanged
  // passes the same news to whoever places the banner.
  connect(height_, &AnimatedValue::valueChanged, this, [this] {
    updateGeometry();
    emit heightChanged();
  });
  if (controller_) {
    // A weak pointer, so that a notification arriving after the banner is gone does nothing.
    QPointer<UpdateBanner> self(this);
    listener_ = controller_->addListener([self] {
      if (self) {
        self->refresh();
      }
    });
  }
  rebuild();
  // The first content appears at full height at once; later changes are animated by refresh.
  height_->jumpTo(naturalHeight());
}

UpdateBanner::~UpdateBanner() {
  if (controller_ && listener_) {
    controller_->removeListener(listener_);
  }
}

// Finds buttons of the form now shown, by the names rebuild gives them; null when that form has no
// such button.
QAbstractButton* UpdateBanner::button(const QString& name) const {
  return findChild<QAbstractButton*>(name);
}

// Called for each controller notification and after minimising. The order matters: the natural
// height can be measured only once rebuild has put the new content in place.
void UpdateBanner::refresh() {
  rebuild();
  const double target = naturalHeight();
  // Half a pixel of tolerance: once the banner has settled, a progress report that leaves the
  // height as it was starts no animation.
  if (std::abs(target - height_->target()) > 0.5 || std::abs(target - height_->value()) > 0.5) {
    height_->animateTo(target, std::int64_t(kResizeMs) * 1000, curves::kEmphasized);
  }
  updateGeometry();
  emit heightChanged();
}

QSize UpdateBanner::sizeHint() const {
  return QSize(480, int(std::round(height_->value())));
}

// The height the content wants, 0 without content, which makes the banner collapse.
int UpdateBanner::naturalHeight() const {
  if (!content_) {
    return 0;
  }
  // Before the first layout the width may be tiny, and measuring there would wrap the texts into
  // many lines; a width of 200 is therefore measured as 320.
  const int w = std::max(width(), 320);
  const int inner = content_->layout() && content_->layout()->hasHeightForWidth()
                        ? content_->layout()->totalHeightForWidth(w)
                        : content_->sizeHint().height();
  return inner;
}

void UpdateBanner::resizeEvent(QResizeEvent*) {
  if (content_) {
    // The content keeps at least its natural height while the banner is still growing or
    // shrinking, so it is clipped by the banner's edge instead of being squeezed.
    content_->setGeometry(0, 0, width(), std::max(naturalHeight(), height()));
  }
  // During an animation the resizes stem from the animation itself, and a jump would cut it short.
  // Otherwise a new width may have wrapped the texts differently, and the height follows at once.
  if (!height_->running()) {
    const int natural = naturalHeight();
    if (std::abs(natural - height_->value()) > 0.5) {
      height_->jumpTo(natural);
      updateGeometry();
      emit heightChanged();
    }
  }
}

void UpdateBanner::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LayoutDirectionChange) {
    update();
  }
  QWidget::changeEvent(e);
}

void UpdateBanner::paintEvent(QPaintEvent*) {
  if (!content_ || height() < 2) {
    return;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  // The card is inset from the widget, and the content margins in rebuild count from the widget's
  // edge: 28 on the left leaves 16 inside the card. Change the two together.
  const QRectF card = QRectF(rect()).adjusted(12, 10, -12, -4);
  const QRgb tone = form_ == Form::ready ? pal.success : pal.accent;
  kit::fillRounded(p, card, 14, kit::rgba(pal.surface), kit::withOpacity(tone, 0.45), 1);
  // The tint lies inside the one-pixel border, hence the radius of 13 within 14.
  kit::fillRounded(p, card.adjusted(1, 1, -1, -1), 13, kit::withOpacity(tone, 0.06));
}

// Writes a report into the widgets of the downloading form. It returns false if one is not found,
// and rebuild then creates the form anew; the names here must match those set there.
bool UpdateBanner::updateDownloadInPlace(const UpdateDownloading& d) {
  auto* ring = content_->findChild<ProgressRing*>(QStringLiteral("update-ring"));
  auto* title = content_->findChild<TextBlock*>(QStringLiteral("update-title"));
  auto* percent = content_->findChild<TextBlock*>(QStringLiteral("update-percent"));
  auto* size = content_->findChild<TextBlock*>(QStringLiteral("update-size"));
  auto* bar = content_->findChild<ThinProgressBar*>(QStringLiteral("update-bar"));
  if (!ring || !title || !percent || !size || !bar) {
    return false;
  }
  const std::optional<double> fraction =
      d.progress > 0 ? std::optional<double>(d.progress) : std::nullopt;
  ring->setValue(fraction);
  bar->setValue(fraction);
  title->setText(downloadTitle(d));
  percent->setText(QString::number(downloadPercent(d.progress)) + u'%');
  size->setText(downloadSizeLine(d));
  return true;
}

void UpdateBanner::rebuild() {
  // Without a callback the banner counts as not minimised.
  const bool minimised = minimised_ && minimised_();
  if (controller_ && form_ == Form::downloading && content_) {
    // Progress reports update the shown texts and bars: a rebuilt ring would start its turn
    // again on every report.
    const auto* d = std::get_if<UpdateDownloading>(&controller_->updateState());
    if (d && !minimised && updateDownloadInPlace(*d)) {
      update();
      return;
    }
  }
  // Deleting the box removes its child widgets and the connections that use it as context. The
  // pointer is cleared because painting and measuring test it.
  delete content_;
  content_ = nullptr;
  form_ = Form::none;
  if (!controller_) {
    return;
  }
  // States without a branch below, and a download that is minimised, leave no content, so the
  // banner has a natural height of 0.
  const UpdateUiState& state = controller_->updateState();
  if (const auto* a = std::get_if<UpdateAvailable>(&state)) {
    form_ = Form::available;
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(28, 22, 24, 16);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* icon = new IconMark(kSystemUpdate, 24, appPaletteOf(this).accent, false, box);
    icon->setFixedSize(28, 28);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    // Widgets made without a parent get the box as parent once their row joins its layout, so they
    // are deleted with it.
    titleRow->addWidget(new TextBlock(QStringLiteral("Update Available"), styleOf(15, 800, false)));
    auto* tag = new TextBlock(QStringLiteral("v") + a->manifest.version, styleOf(11.5, 700, true));
    tag->setObjectName(QStringLiteral("update-version"));
    titleRow->addWidget(tag);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    // Just the first line of the notes fits here, clamped to two rows; the dialog shows them in
    // full.
    const QString line = firstLine(a->manifest.notes);
    auto* notes = new ClampedText(
        line.isEmpty() ? QStringLiteral("A new version with performance improvements is ready.")
                       : line,
        styleOf(13, 500, true), 2, box);
    notes->setObjectName(QStringLiteral("update-notes"));
    texts->addWidget(notes);
    top->addLayout(texts, 1);
    auto* close = new RoundIconButton(Icon::close, QStringLiteral("Dismiss"), 32, box);
    close->setObjectName(QStringLiteral("update-dismiss"));
    top->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(top);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* later = new AppButton(AppButton::Kind::text, QStringLiteral("Later"), box);
    later->setObjectName(QStringLiteral("update-later"));
    auto* start =
        new AppButton(AppButton::Kind::filled, QStringLiteral("Update in Background"), box);
    start->setObjectName(QStringLiteral("update-start"));
    start->setLeadingIcon(kDownload);
    actions->addWidget(later);
    actions->addWidget(start);
    column->addLayout(actions);
    // The handlers hold their own share of the controller and do not need the banner itself.
    const auto controller = controller_;
    connect(close, &QAbstractButton::clicked, box, [controller] { controller->dismissUpdate(); });
    connect(later, &QAbstractButton::clicked, box, [controller] { controller->dismissUpdate(); });
    connect(start, &QAbstractButton::clicked, box, [controller] {
      // The result is not used: the banner follows the download through the listener set in the
      // constructor.
      auto starting = controller->startDownload();
      Q_UNUSED(starting);
    });
    content_ = box;
  } else if (const auto* d = std::get_if<UpdateDownloading>(&state); d && !minimised) {
    form_ = Form::downloading;
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(28, 20, 24, 16);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    // The same rule as in updateDownloadInPlace, so the first report and later ones look alike.
    const std::optional<double> fraction =
        d->progress > 0 ? std::optional<double>(d->progress) : std::nullopt;
    auto* ring = new ProgressRing(22, box);
    ring->setObjectName(QStringLiteral("update-ring"));
    ring->setValue(fraction);
    top->addWidget(ring, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    auto* title = new TextBlock(downloadTitle(*d), styleOf(14.5, 800, false));
    title->setObjectName(QStringLiteral("update-title"));
    titleRow->addWidget(title, 1);
    auto* percent = new TextBlock(QString::number(downloadPercent(d->progress)) + u'%',
                                  styleOf(14.5, 800, false));
    percent->setObjectName(QStringLiteral("update-percent"));
    titleRow->addWidget(percent);
    texts->addLayout(titleRow);
    auto* size = new TextBlock(downloadSizeLine(*d), styleOf(12.5, 500, true));
    size->setObjectName(QStringLiteral("update-size"));
    texts->addWidget(size);
    top->addLayout(texts, 1);
    auto* hide =
        new RoundIconButton(kMinimize, QStringLiteral("Minimize to notification drawer"), 32, box);
    hide->setObjectName(QStringLiteral("update-minimise"));
    top->addWidget(hide, 0, Qt::AlignTop);
    column->addLayout(top);
    auto* bar = new ThinProgressBar(box);
    bar->setObjectName(QStringLiteral("update-bar"));
    bar->setValue(fraction);
    column->addWidget(bar);
    QPointer<UpdateBanner> self(this);
    connect(hide, &QAbstractButton::clicked, box, [self] {
      if (self && self->minimise_) {
        self->minimise_();
        // Minimising is not part of the controller's state, so no notification is relied on here;
        // rebuild asks the callback again and removes the content.
        self->refresh();
      }
    });
    content_ = box;
  } else if (const auto* r = std::get_if<UpdateReadyToInstall>(&state)) {
    form_ = Form::ready;
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(28, 20, 24, 14);
    row->setSpacing(12);
    auto* icon = new IconMark(Icon::checkCircle, 24, appPaletteOf(this).success, false, box);
    icon->setFixedSize(28, 28);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Once closing has begun there is no button, so the installer cannot be started a second time
    // from here.
    if (r->closing) {
      auto* title = new TextBlock(QStringLiteral("Closing Lumora to install the update"),
                                  styleOf(15, 800, false));
      title->setObjectName(QStringLiteral("update-closing"));
      texts->addWidget(title);
      texts->addWidget(new TextBlock(QStringLiteral("The installer of v") + r->manifest.version +
                                         QStringLiteral(" starts now."),
                                     styleOf(13, 500, true)));
      row->addLayout(texts, 1);
    } else {
      texts->addWidget(
          new TextBlock(QStringLiteral("Update Ready to Install"), styleOf(15, 800, false)));
      texts->addWidget(new TextBlock(
          QStringLiteral("v") + r->manifest.version + QStringLiteral(" has finished downloading."),
          styleOf(13, 500, true)));
      row->addLayout(texts, 1);
      auto* install = new AppButton(AppButton::Kind::filled, QStringLiteral("Install Now"), box);
      install->setObjectName(QStringLiteral("update-install"));
      install->setLeadingIcon(kInstall);
      row->addWidget(install);
      const auto controller = controller_;
      connect(install, &QAbstractButton::clicked, box, [controller] {
        // Called without a path, whereas the dialog passes the package it was opened for.
        auto launching = controller->launchDownloadedInstaller();
        Q_UNUSED(launching);
      });
    }
    content_ = box;
  }
  if (content_) {
    // The box is in no layout of the banner, so it is placed by hand here and in resizeEvent. A
    // child added to a parent that is already visible stays hidden until shown.
    content_->setGeometry(0, 0, width(), std::max(naturalHeight(), height()));
    content_->show();
  }
  update();
}

// ---- the ready dialog ----

UpdateReadyDialog::UpdateReadyDialog(UpdateManifest manifest, QString packagePath,
                                     std::shared_ptr<UpdateController> controller, QWidget* parent)
    : QWidget(parent) {
  // Builds the whole dialog once from the manifest; it does not listen to the controller, so later
  // state changes do not alter it.
  setObjectName(QStringLiteral("UpdateReadyDialog"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 22, 24, 18);
  column->setSpacing(12);
  auto* head = new QHBoxLayout;
  head->setSpacing(12);
  auto* icon = new IconMark(Icon::checkCircle, 28, appPaletteOf(this).success, false, this);
  icon->setFixedSize(32, 32);
  head->addWidget(icon, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(new TextBlock(QStringLiteral("Update Ready"), styleOf(18, 800, false)));
  titles->addWidget(new TextBlock(QStringLiteral("v") + manifest.version, styleOf(13, 600, true)));
  head->addLayout(titles, 1);
  column->addLayout(head);
  column->addWidget(
      new TextBlock(QStringLiteral("The update package has been downloaded successfully and "
                                   "verified."),
                    styleOf(14, 500, false)));
  // Blank notes leave out the scroll area altogether instead of showing an empty box.
  if (!manifest.notes.trimmed().isEmpty()) {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("update-notes-box"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    makeTransparent(scroll);
    auto* notes = new TextBlock(manifest.notes.trimmed(), styleOf(12.5, 400, true, true));
    notes->setObjectName(QStringLiteral("update-notes"));
    scroll->setWidget(notes);
    // The height is estimated at a width of 360 and capped: notes 50 high get a box of 52, notes
    // 300 high get 120 and scroll.
    const int natural = notes->heightForWidth(360);
    scroll->setFixedHeight(std::min(120, natural + 2));
    column->addWidget(scroll);
  }
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* later = new AppButton(AppButton::Kind::text, QStringLiteral("Remind Me Later"), this);
  later->setObjectName(QStringLiteral("update-remind-later"));
  auto* install = new AppButton(AppButton::Kind::filled, QStringLiteral("Install Now"), this);
  install->setObjectName(QStringLiteral("update-dialog-install"));
  install->setLeadingIcon(kInstall);
  actions->addWidget(later);
  actions->addWidget(install);
  column->addLayout(actions);
  later_ = later;
  install_ = install;
  // Postponing touches the overlay alone; unlike "Later" in the banner it does not dismiss the
  // update at the controller.
  connect(later, &QAbstractButton::clicked, this, [this] { closeEnclosingOverlay(this); });
  connect(install, &QAbstractButton::clicked, this, [this, controller, packagePath] {
    closeEnclosingOverlay(this);
    // A null controller is allowed; the click then starts nothing.
    if (controller) {
      auto launching = controller->launchDownloadedInstaller(packagePath);
      Q_UNUSED(launching);
    }
  });
}

// Passes the question to the layout, so wrapped texts and the notes box count at the width
// actually offered.
int UpdateReadyDialog::heightForWidth(int width) const {
  return layout()->totalHeightForWidth(width);
}

ModalOverlay* showUpdateReadyDialog(QWidget* host, const UpdateManifest& manifest,
                                    const QString& packagePath,
                                    std::shared_ptr<UpdateController> controller) {
  // Created without a parent and handed to openDashboardDialog. The controller moves into the
  // install handler, which shares ownership of it for as long as that connection exists.
  auto* dialog = new UpdateReadyDialog(manifest, packagePath, std::move(controller));
  return openDashboardDialog(host, dialog, UpdateReadyDialog::kMaxWidth);
}

}  // namespace lumora
