/*
 * Builds the chat panel for Yenna and opens it in an overlay. The panel keeps no conversation of
 * its own: the controller holds the state, a listener calls the panel on each change, and the
 * panel compares that state with its last copy to pick a sound, then refreshes its widgets from
 * it. Message bubbles are matched by message id, so a growing reply keeps its widget and its
 * typewriter position. Typing and progress reports travel back from typewriter to bubble to panel.
 * Timer callbacks and posted calls hold guarded pointers, since the overlay can be closed at any
 * moment.
 */
#include "app/ai/yenna/yenna_chat_panel.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ai/yenna/gemini_client.h"
#include "app/ai/yenna/yenna_controller.h"
#include "app/ai/yenna/yenna_key_dialogs.h"
#include "app/content/view/rich_content_text.h"
#include "app/core/companion_cues.h"
#include "app/core/navigator.h"
#include "app/core/safe_url.h"
#include "app/ui/animated_views.h"
#include "app/ui/app_button.h"
#include "app/ui/app_text_field.h"
#include "app/ui/illustrations/blurred_shadow.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/motion_effect.h"
#include "app/ui/overlays.h"
#include "app/ui/styled_views.h"

namespace lumora::yenna {
namespace {

constexpr Icon kSendIcon = static_cast<Icon>(0xe163);
constexpr Icon kNewChatIcon = static_cast<Icon>(0xe266);  // add comment
// These are milliseconds. MotionEffect::play takes them as they are, while the AnimatedValue calls
// further down multiply by 1000 first.
constexpr int kCrossFadeMs = 220;
constexpr int kSendSwapMs = 140;
constexpr int kScrollMs = 140;

// Only a last message with this role can set off the talking figure in react().
// yennaMessageFlags() tests for "user" instead, so a message with some other role would be drawn
// as a companion bubble but would not count as talking.
const QString kAssistantRole = QStringLiteral("assistant");

// The cue player is optional; without one the panel works silently.
void play(const YennaPanelServices& s, CompanionCue cue) {
  if (s.cues) {
    s.cues->playCompanionCue(cue);
  }
}

// A round icon button with a tooltip.
class RoundIconButton : public QAbstractButton {
 public:
  RoundIconButton(Icon icon, double iconSize, int size, QRgb colour, const QString& tip,
                  QWidget* parent)
      : QAbstractButton(parent), icon_(icon), iconSize_(iconSize), colour_(colour) {
    setToolTip(tip);
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(size, size);
  }
  // Kept apart from the disabled state so that the spinner can replace the icon. Both factors
  // multiply when painting: a disabled button with its icon at 1 is drawn at 0.38, and one with
  // its icon at 0 shows no icon.
  void setIconShown(double opacity) {
    iconOpacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double fade = isEnabled() ? 1.0 : 0.38;
    if (isEnabled() && (underMouse() || isDown())) {
      p.setPen(Qt::NoPen);
      p.setBrush(kit::withOpacity(colour_, isDown() ? 0.16 : 0.08));
      p.drawEllipse(QRectF(rect()));
    }
    kit::drawIcon(p, QRectF(rect()), icon_, iconSize_,
                  kit::withOpacity(colour_, fade * iconOpacity_));
  }
  // paintEvent reads the hover state through underMouse(), so entering and leaving each have to
  // ask for a repaint.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  Icon icon_;
  double iconSize_;
  QRgb colour_;
  double iconOpacity_ = 1;
};

// The rounded frame of a message: radius 20, a 2-pixel border.
class BubbleFrame : public QWidget {
 public:
  BubbleFrame(QRgb border, QRgb fill, QWidget* parent)
      : QWidget(parent), border_(border), fill_(fill) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the outer half of the 2-pixel border, which the widget's edge
    // would otherwise cut off.
    kit::fillRounded(p, QRectF(rect()).adjusted(1, 1, -1, -1), 20, kit::rgba(fill_),
                     kit::rgba(border_), 2);
  }

 private:
  QRgb border_;
  QRgb fill_;
};

// The companion's label: "yenna · COMPANION" in 11-pixel bold monospace.
QLabel* companionLabel(QRgb accent, QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("yenna · COMPANION"), parent);
  label->setObjectName(QStringLiteral("yenna-label"));
  QFont f(fonts::kPlexMono);
  f.setPixelSize(11);
  f.setWeight(QFont::Bold);
  label->setFont(f);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(accent));
  label->setPalette(pal);
  return label;
}

// Shared by student text, replies and the welcome text, so all three keep the same line height and
// colour.
TextStyle replyStyle(const QWidget* w) {
  TextStyle s = appThemeOf(w).textTheme.bodyMedium;
  s.height = 1.42;
  s.color = appThemeOf(w).colorScheme.onSurface;
  return s;
}

// The layer's content: the panel at its place, a shadow behind it; a tap beside it closes the
// layer.
class PanelLayer : public QWidget {
 public:
  // Reparenting makes the layer the panel's owner: the panel is destroyed together with the layer.
  PanelLayer(YennaChatPanel* panel, QWidget* parent = nullptr) : QWidget(parent), panel_(panel) {
    panel_->setParent(this);
  }
  // Set after construction because the overlay is itself built around this layer. Until then,
  // presses beside the panel do nothing.
  void setOverlay(ModalOverlay* overlay) { overlay_ = overlay; }
  YennaChatPanel* panel() const { return panel_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The panel is in no layout, so its place is worked out again whenever the layer changes size.
    panel_->setGeometry(yennaPanelRect(size(), layoutDirection() == Qt::RightToLeft));
  }
  // The layer paints the shadow because the panel cannot draw outside its own rectangle.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Elevation 12.
    illustration::drawBlurredRoundedRect(p, QRectF(panel_->geometry()).translated(0, 6), 22, 12,
                                         QColor(0, 0, 0, 70));
  }
  void mousePressEvent(QMouseEvent* e) override {
    // A press that the panel's children leave unhandled travels up to this layer, with its
    // position mapped to layer coordinates. The geometry test keeps such a press inside the panel
    // from closing it.
    if (overlay_ && overlay_->dismissible() && !panel_->geometry().contains(e->pos())) {
      overlay_->dismiss();
    }
  }

 private:
  YennaChatPanel* panel_;
  QPointer<ModalOverlay> overlay_;
};

}  // namespace

// Gives the number of characters to add per tick: a long backlog is caught up quickly and the end
// slows down. With 20 left the steps are 3, 3 and then seven times 2, nine ticks in all. The
// result can exceed what remains (1 left gives 2), so the caller has to clamp it.
int typewriterStep(int remaining) {
  if (remaining <= 0) {
    return 0;
  }
  if (remaining <= 16) {
    return 2;
  }
  if (remaining <= 48) {
    return 3;
  }
  if (remaining <= 120) {
    return 5;
  }
  return 10;
}

// ---- YennaTypewriterText ----

YennaTypewriterText::YennaTypewriterText(Inputs inputs, std::shared_ptr<Clock> clock,
                                         TextStyle style, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), clock_(std::move(clock)), style_(style) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(4);
  // Settled text and reduced motion show the whole content at once; otherwise the text starts
  // empty and the ticker fills it in.
  const bool animate = inputs_.revealing && !inputs_.reducedMotion;
  revealed_ = animate ? 0 : int(inputs_.content.size());
  rich_ = new RichContentText(inputs_.content.left(revealed_), style_, this);
  rich_->setObjectName(QStringLiteral("yenna-reply-text"));
  rich_->setOnLinkTap([this](const QString& url) {
    if (onLinkTap) {
      onLinkTap(url);
    }
  });
  column_->addWidget(rich_);
  if (animate && !inputs_.content.isEmpty()) {
    startTypewriterReveal();
  }
  syncCaret();
}

YennaTypewriterText::~YennaTypewriterText() {
  // Dropping the handle ends the schedule, as in stopTypewriterReveal(), but without a report to
  // the owner.
  ticker_.reset();
}

// isHidden() gives the caret's own setting. isVisible() would also be false whenever an ancestor
// is not on screen.
bool YennaTypewriterText::caretShown() const {
  return caret_ && !caret_->isHidden();
}

// Posts the report to the event loop for two reasons. The constructor can start the ticker before
// the owner has assigned onTypingChanged, and the panel answers a report with a full rebuild,
// which calls setInputs() here again and must not run in the middle of the current update. The
// value is captured now, the callback is looked up on delivery.
void YennaTypewriterText::reportLater(bool typing) {
  QPointer<YennaTypewriterText> self(this);
  QTimer::singleShot(0, this, [self, typing] {
    if (self && self->onTypingChanged) {
      self->onTypingChanged(typing);
    }
  });
}

// Streaming calls this for each new piece of text, so a running ticker is left alone; the owner
// gets one report per run, not one per piece.
void YennaTypewriterText::startTypewriterReveal() {
  if (ticker_) {
    return;
  }
  reportLater(true);
  QPointer<YennaTypewriterText> self(this);
  ticker_ = clock_->schedule(kTickMs, true, [self] {
    if (self) {
      self->tick();
    }
  });
}

// Reports only a real change from running to stopped. setInputs() also calls this for text that
// was not being typed, and that stays silent.
void YennaTypewriterText::stopTypewriterReveal(bool report) {
  const bool wasRunning = ticker_ != nullptr;
  ticker_.reset();
  if (wasRunning && report) {
    reportLater(false);
  }
}

// One beat of the reveal. The step is cut to the content's length, and onProgress then lets the
// panel keep the end of the list in view.
void YennaTypewriterText::tick() {
  const int length = int(inputs_.content.size());
  const int remaining = length - revealed_;
  if (remaining > 0) {
    reveal(std::min(length, revealed_ + typewriterStep(remaining)));
    if (onProgress) {
      onProgress();
    }
  }
  // Catching up stops the ticker even if the reply is still streaming. setInputs() starts it again
  // when longer content arrives.
  if (revealed_ >= int(inputs_.content.size())) {
    stopTypewriterReveal(true);
  }
  syncCaret();
}

void YennaTypewriterText::reveal(int count) {
  // Never between the halves of a surrogate pair.
  if (count > 0 && count < inputs_.content.size() &&
      inputs_.content.at(count - 1).isHighSurrogate()) {
    // Lengths count UTF-16 units. In a text of one letter and one emoji (3 units) a count of 2
    // would end on the emoji's first half, so it becomes 3.
    ++count;
  }
  revealed_ = count;
  rich_->growContent(inputs_.content.left(revealed_), style_);
}

// Takes a new snapshot of the same message without restarting the reveal. Text that is no longer
// being revealed is completed at once, for instance when a newer message follows it; otherwise the
// revealed part stays and the ticker carries on towards the new length.
void YennaTypewriterText::setInputs(Inputs inputs) {
  inputs_ = std::move(inputs);
  const int length = int(inputs_.content.size());
  if (!inputs_.revealing || inputs_.reducedMotion) {
    stopTypewriterReveal(true);
    reveal(length);
  } else {
    // Content can also become shorter than what is already shown. The count is then pulled back,
    // which keeps revealed_ within the content.
    if (length < revealed_) {
      reveal(length);
    } else {
      // The revealed part of streamed text keeps its characters; the rest waits.
      rich_->growContent(inputs_.content.left(revealed_), style_);
    }
    if (revealed_ < length) {
      startTypewriterReveal();
    }
  }
  syncCaret();
}

// The caret stands while text is waiting to be revealed or the reply is still being produced, so
// it also bridges pauses in which the typewriter has caught up. It is created when first needed
// and afterwards only shown or hidden.
void YennaTypewriterText::syncCaret() {
  const bool want =
      !inputs_.reducedMotion && (revealed_ < int(inputs_.content.size()) || inputs_.thinking);
  if (want && !caret_) {
    const QRgb accent = yennaAccent(appThemeOf(this).isDark());
    caret_ = new StreamingCursorBar(accent, this);
    caret_->setObjectName(QStringLiteral("yenna-caret"));
    column_->addWidget(caret_, 0, Qt::AlignLeading);
  }
  if (caret_) {
    caret_->setVisible(want);
  }
}

// ---- YennaReplySkeleton ----

YennaReplySkeleton::YennaReplySkeleton(QRgb accent, bool reducedMotion, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("yenna-skeleton"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  dots_ = new TypingDots(accent, reducedMotion, this);
  row->addWidget(dots_);
  auto* label = new QLabel(QStringLiteral("Thinking"), this);
  label->setObjectName(QStringLiteral("yenna-thinking"));
  QFont f = appThemeOf(this).textTheme.labelMedium.font();
  label->setFont(f);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText,
               QColor::fromRgba(appThemeOf(this).colorScheme.onSurfaceVariant));
  label->setPalette(pal);
  row->addWidget(label);
  row->addStretch(1);
  column->addLayout(row);
  // Three bars of 11, 8 apart, painted below the row.
  column->addSpacing(10 + 3 * 11 + 2 * 8);
  // As wide as the longest bar painted below.
  setMinimumWidth(240);
}

void YennaReplySkeleton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const double widths[] = {240, 202, 140};
  // The bars take 3 * 11 + 2 * 8 = 49 pixels at the bottom. The constructor reserved 59 below the
  // row, which leaves a gap of 10 under the dots. This sum and the spacing there have to change
  // together.
  double y = height() - (3 * 11 + 2 * 8);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  for (double w : widths) {
    // A narrow bubble shortens the bars instead of letting them run over the edge.
    const double bar = std::min(w, double(width()));
    const QRectF r = kit::mirrored(QRectF(0, y, bar, 11), width(), rtl);
    kit::fillRounded(p, r, 5.5, kit::rgba(pal.skeletonBase));
    y += 11 + 8;
  }
}

// ---- flags and bubbles ----

YennaMessageFlags yennaMessageFlags(const YennaState& state, std::size_t index,
                                    const QSet<QString>& settled, bool reducedMotion) {
  // The index must be valid, as at() throws otherwise. The flags depend on the whole conversation,
  // not just on this message, so appending one message changes those of the message before it.
  const YennaChatMessage& m = state.messages.at(index);
  YennaMessageFlags f;
  f.fromStudent = m.role == QLatin1String("user");
  f.newest = index + 1 == state.messages.size();
  // The panel fills this set with the messages present when it is built, so an earlier
  // conversation appears at once, without entrance or typing.
  f.settled = settled.contains(m.id);
  // Placeholder for a reply that has begun but has no text yet. The first characters turn this
  // off, and the bubble then swaps to the typewriter.
  f.skeleton = !f.fromStudent && f.newest && state.streaming && m.content.isEmpty();
  // Does not depend on streaming: when the stream ends before the typewriter has caught up, the
  // rest is still typed out.
  f.revealing = !f.fromStudent && f.newest && !f.settled;
  f.thinking = !f.fromStudent && f.newest && state.streaming;
  f.animateEntrance = !f.settled && !reducedMotion;
  return f;
}

YennaMessageBubble::YennaMessageBubble(const YennaChatMessage& message, YennaMessageFlags flags,
                                       std::shared_ptr<Clock> clock, QRgb accent,
                                       bool reducedMotion, QWidget* parent)
    : QWidget(parent),
      message_(message),
      flags_(flags),
      clock_(std::move(clock)),
      accent_(accent),
      reduced_(reducedMotion) {
  setObjectName(QStringLiteral("msg-") + message.id);
  // The parent's theme is preferred because it is the one surrounding this bubble.
  const AppTheme& theme = appThemeOf(parent ? parent : this);
  const AppPalette pal = paletteOfTheme(theme);
  const QRgb border = flags.fromStudent ? theme.colorScheme.outline : accent;
  const QRgb fill = flags.fromStudent ? pal.surfaceMuted : theme.colorScheme.surface;
  // Created without a parent; the entrance built further down receives it.
  frame_ = new BubbleFrame(border, fill, nullptr);
  frame_->setMaximumWidth(kMaxWidth);
  body_ = new QVBoxLayout(frame_);
  body_->setContentsMargins(14, 10, 14, 10);
  body_->setSpacing(6);
  if (flags.fromStudent) {
    studentText_ = styledLabel(message.content, replyStyle(parent ? parent : this), frame_, true);
    studentText_->setObjectName(QStringLiteral("yenna-student-text"));
    studentText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body_->addWidget(studentText_);
  } else {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(companionLabel(accent, frame_));
    dot_ = new PulsingDot(accent, reducedMotion, frame_);
    dot_->setObjectName(QStringLiteral("yenna-thinking-dot"));
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    body_->addLayout(row);
    // Needs frame_, body_ and dot_, so it comes after all three. The callbacks to the panel are
    // still unset at this point.
    buildBody(false);
  }
  entrance_ = new MessageEntrance(frame_, flags.animateEntrance, flags.fromStudent, this);
  entrance_->setMaximumWidth(kMaxWidth);
  // The frame's new height reaches the list through the entrance, which has no layout.
  entrance_->installEventFilter(this);
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 10);
  if (flags.fromStudent) {
    line->addStretch(1);
    line->addWidget(entrance_);
  } else {
    line->addWidget(entrance_);
    line->addStretch(1);
  }
  if (dot_) {
    dot_->setVisible(flags.thinking);
  }
}

// A layout request means that the frame wants another size. updateGeometry() hands this on to the
// row's layout, without which a growing reply would be cut off at its old height. The event itself
// is passed on as usual.
bool YennaMessageBubble::eventFilter(QObject* watched, QEvent* event) {
  if (watched == entrance_ && event->type() == QEvent::LayoutRequest) {
    entrance_->updateGeometry();
  }
  return QWidget::eventFilter(watched, event);
}

// Serves both the first build and each later update: it creates what the flags call for and
// otherwise feeds the existing widget, so the typewriter keeps its position.
void YennaMessageBubble::buildBody(bool typing) {
  if (flags_.skeleton) {
    if (!skeleton_) {
      skeleton_ = new YennaReplySkeleton(accent_, reduced_, frame_);
      skeleton_->setObjectName(QStringLiteral("skeleton-") + message_.id);
      body_->addWidget(skeleton_);
    }
    // The dot needs no change here. A skeleton requires the newest companion message of a running
    // stream, and those same conditions set the thinking flag for which the constructor shows the
    // dot.
    return;
  }
  YennaTypewriterText::Inputs in{message_.content, flags_.revealing, flags_.thinking, reduced_};
  if (typewriter_) {
    typewriter_->setInputs(in);
  } else {
    typewriter_ = new YennaTypewriterText(in, clock_, replyStyle(this), frame_);
    typewriter_->setObjectName(QStringLiteral("md-") + message_.id);
    // The bubble's own callbacks are read when a report arrives, not now, because the panel
    // assigns them only after the bubble has been constructed.
    typewriter_->onTypingChanged = [this](bool t) {
      if (onTypingChanged) {
        onTypingChanged(t);
      }
    };
    typewriter_->onProgress = [this] {
      if (onProgress) {
        onProgress();
      }
    };
    typewriter_->onLinkTap = [this](const QString& url) {
      if (onLinkTap) {
        onLinkTap(url);
      }
    };
    body_->addWidget(typewriter_);
    if (skeleton_) {
      // The skeleton gives way to the text with a cross-fade.
      skeleton_->hide();
      // hide() has already taken the skeleton out of the layout; the deletion waits for the event
      // loop, and clearing the pointer keeps it from being used meanwhile.
      skeleton_->deleteLater();
      skeleton_ = nullptr;
      if (!reduced_) {
        MotionEffect::of(typewriter_)->play(kCrossFadeMs, [](double t) {
          MotionEffect::Frame f;
          f.opacity = curves::kEmphasized.transform(t);
          return f;
        });
      }
    }
  }
  Q_UNUSED(typing);
  // The dot outlasts the stream until the typewriter has finished, so it does not vanish while
  // text is still appearing.
  if (dot_) {
    dot_->setVisible(flags_.thinking ||
                     (flags_.revealing && typewriter_ && typewriter_->tickerActive()));
  }
}

// The side, colours and entrance were fixed in the constructor, so a message must keep its role
// under the same id. For a student message only the text is replaced.
void YennaMessageBubble::setMessage(const YennaChatMessage& message, YennaMessageFlags flags,
                                    bool typing) {
  message_ = message;
  flags_ = flags;
  if (studentText_) {
    studentText_->setText(message.content);
    return;
  }
  buildBody(typing);
}

// ---- YennaChatHeader ----

YennaChatHeader::YennaChatHeader(QRgb accent, bool reducedMotion, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("yenna-header"));
  // The header has no layout; resizeEvent() places its four children by hand.
  setFixedHeight(kHeight);
  glow_ = new CompanionGlow(accent, false, reducedMotion, this);
  avatar_ = new CompanionAvatar(YennaExpression::neutral, YennaAction::none, false, this);
  const QRgb ink = appThemeOf(this).colorScheme.onSurface;
  newChat_ = new RoundIconButton(kNewChatIcon, 20, 36, ink, QStringLiteral("Start new chat"), this);
  newChat_->setObjectName(QStringLiteral("yenna-new-chat"));
  close_ = new RoundIconButton(Icon::close, 20, 36, ink, QStringLiteral("Close Yenna"), this);
  close_->setObjectName(QStringLiteral("yenna-close"));
}

// The glow follows busy and the avatar follows talking, since a reply can be under way before
// there is anything to say.
void YennaChatHeader::setFigure(YennaExpression expression, YennaAction action, bool talking,
                                bool busy) {
  avatar_->setExpression(expression);
  avatar_->setAction(action);
  avatar_->setSpeaking(talking);
  glow_->setGlowVisible(busy);
}

void YennaChatHeader::setNewChat(bool shown, bool enabled) {
  newChat_->setVisible(shown);
  newChat_->setEnabled(enabled);
}

void YennaChatHeader::resizeEvent(QResizeEvent*) {
  const QPoint centre(width() / 2, height() / 2);
  glow_->setGeometry(
      QRect(QPoint(0, 0), glow_->sizeHint()).translated(centre.x() - 54, centre.y() - 42));
  avatar_->setGeometry(QRect(centre.x() - CompanionAvatar::kWidth / 2,
                             centre.y() - CompanionAvatar::kHeight / 2, CompanionAvatar::kWidth,
                             CompanionAvatar::kHeight));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // 36 is the button size passed in the constructor and 8 the margin. In a header 376 wide the
  // buttons stand at 8 and 332, and right-to-left layout swaps the two places.
  const int start = rtl ? width() - 8 - 36 : 8;
  const int end = rtl ? 8 : width() - 8 - 36;
  newChat_->move(start, 8);
  close_->move(end, 8);
}

// ---- YennaChatPanel ----

YennaChatPanel::YennaChatPanel(YennaPanelServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("yenna-panel"));
  setAttribute(Qt::WA_StyledBackground, false);
  const AppTheme& theme = appThemeOf(parent ? parent : this);
  const bool dark = theme.isDark();
  accent_ = yennaAccent(dark);
  const bool reduced = MotionWatch::reduced();
  // The starting point for react(). With the present state stored here, an error or action that
  // existed before opening does not set off a sound.
  previous_ = services_.controller->state();
  // Messages already there count as settled and appear without typing or entrance.
  for (const YennaChatMessage& m : previous_.messages) {
    settled_.insert(m.id);
  }

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(0);
  header_ = new YennaChatHeader(accent_, reduced, this);
  column->addWidget(header_);
  // The panel does not close itself; it sends a signal, and openYennaPanel() connects that to the
  // overlay.
  connect(header_->closeButton(), &QAbstractButton::clicked, this,
          [this] { emit closeRequested(); });
  connect(header_->newChatButton(), &QAbstractButton::clicked, this, [this] { startNewChat(); });
  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette dp = divider->palette();
  dp.setColor(QPalette::Window, QColor::fromRgba(theme.colorScheme.outlineVariant));
  divider->setPalette(dp);
  column->addWidget(divider);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("yenna-messages"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  {
    // The list shows the card's surface.
    QPalette sp = scroll_->palette();
    // QScrollArea::setWidget() turns on background filling for the widget it receives, so this
    // palette decides the colour behind the messages.
    sp.setColor(QPalette::Window, QColor::fromRgba(theme.colorScheme.surface));
    sp.setColor(QPalette::Base, QColor::fromRgba(theme.colorScheme.surface));
    scroll_->setPalette(sp);
    scroll_->viewport()->setPalette(sp);
  }
  column_ = new QWidget;
  column_->setAutoFillBackground(false);
  list_ = new QVBoxLayout(column_);
  list_->setContentsMargins(14, 14, 14, 8);
  list_->setSpacing(0);

  welcome_ = new QWidget(column_);
  welcome_->setObjectName(QStringLiteral("yenna-welcome"));
  {
    auto* frame = new BubbleFrame(accent_, theme.colorScheme.surface, nullptr);
    frame->setMaximumWidth(YennaMessageBubble::kMaxWidth);
    auto* b = new QVBoxLayout(frame);
    b->setContentsMargins(14, 10, 14, 10);
    b->setSpacing(6);
    b->addWidget(companionLabel(accent_, frame));
    welcomeText_ = styledLabel(QString(), replyStyle(parent ? parent : this), frame, true);
    welcomeText_->setObjectName(QStringLiteral("yenna-welcome-text"));
    b->addWidget(welcomeText_);
    auto* entrance = new MessageEntrance(frame, !reduced, false, welcome_);
    entrance->setMaximumWidth(YennaMessageBubble::kMaxWidth);
    // The panel plays the part here that each bubble plays for its own entrance: its event filter
    // passes on the frame's changes of height.
    entrance->installEventFilter(this);
    auto* line = new QHBoxLayout(welcome_);
    line->setContentsMargins(0, 0, 0, 10);
    line->addWidget(entrance);
    line->addStretch(1);
  }
  // The order in this list matters: the welcome bubble takes index 0, rebuildMessages() inserts
  // from index 1, and the error row and the stretch stay behind the messages.
  list_->addWidget(welcome_);

  errorRow_ = new QWidget(column_);
  errorRow_->setObjectName(QStringLiteral("yenna-error"));
  {
    auto* e = new QVBoxLayout(errorRow_);
    e->setContentsMargins(0, 4, 0, 8);
    e->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* icon = new QLabel(iconText(Icon::errorCircle), errorRow_);
    icon->setFont(iconFont(18));
    QPalette ep = icon->palette();
    ep.setColor(QPalette::WindowText, QColor::fromRgba(theme.colorScheme.error));
    icon->setPalette(ep);
    line->addWidget(icon, 0, Qt::AlignTop);
    errorText_ = new QLabel(errorRow_);
    errorText_->setObjectName(QStringLiteral("yenna-error-text"));
    errorText_->setWordWrap(true);
    errorText_->setPalette(ep);
    errorText_->setFont(theme.textTheme.bodySmall.font());
    line->addWidget(errorText_, 1);
    e->addLayout(line);
    updateKey_ =
        new AppButton(AppButton::Kind::outlined, QStringLiteral("Update API key"), errorRow_);
    updateKey_->setObjectName(QStringLiteral("yenna-update-key"));
    updateKey_->setLeadingIcon(Icon::key);
    e->addWidget(updateKey_, 0, Qt::AlignLeading);
    connect(updateKey_, &QAbstractButton::clicked, this,
            [this] { showConnectYennaKeyDialog(this, services_.controller, true); });
  }
  list_->addWidget(errorRow_);
  // Takes up the spare height, so a short conversation stays at the top.
  list_->addStretch(1);
  scroll_->setWidget(column_);
  column->addWidget(scroll_, 1);

  // The question field and the send button.
  inputRow_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(inputRow_);
    row->setContentsMargins(12, 8, 8, 12);
    row->setSpacing(6);
    input_ = new QPlainTextEdit(inputRow_);
    input_->setObjectName(QStringLiteral("yenna-input"));
    input_->setPlaceholderText(QStringLiteral("Ask Yenna"));
    input_->setAccessibleName(QStringLiteral("Ask Yenna"));
    input_->setTabChangesFocus(true);
    // The draft is restored before textChanged is connected, so filling the field does not write
    // back to the controller.
    input_->setPlainText(previous_.draft);
    input_->setFont(theme.textTheme.bodyMedium.font());
    const auto fit = [this] {
      const QFontMetrics fm(input_->font());
      // The layout of a QPlainTextEdit measures document height in lines, not pixels. With a line
      // spacing of 20, two lines give 2 * 20 + 16 = 56 pixels and ten lines stop at 76, after
      // which the field scrolls.
      const int lines = std::clamp(int(input_->document()->size().height()), 1, 3);
      input_->setFixedHeight(lines * fm.lineSpacing() + 16);
    };
    fit();
    // Keeps the controller's draft equal to the field on every edit, so a panel opened later can
    // restore it.
    connect(input_, &QPlainTextEdit::textChanged, this, [this, fit] {
      services_.controller->setYennaDraft(input_->toPlainText());
      fit();
    });
    row->addWidget(input_, 1);
    auto* sendBox = new QWidget(inputRow_);
    sendBox->setFixedSize(40, 40);
    send_ =
        new RoundIconButton(kSendIcon, 22, 40, accent_, QStringLiteral("Send message"), sendBox);
    send_->setObjectName(QStringLiteral("yenna-send"));
    sendRing_ = new ProgressRing(18, sendBox);
    sendRing_->setObjectName(QStringLiteral("yenna-send-spinner"));
    // Centres the ring in the 40-pixel box: (40 - 18) / 2 = 11. It lies over the button, so mouse
    // events are let through to it.
    sendRing_->setGeometry(11, 11, 18, 18);
    sendRing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    sendRing_->hide();
    connect(send_, &QAbstractButton::clicked, this, [this] { send(); });
    row->addWidget(sendBox, 0, Qt::AlignBottom);
  }
  column->addWidget(inputRow_);

  // The inline key form.
  keyForm_ = new QWidget(this);
  {
    auto* form = new QVBoxLayout(keyForm_);
    form->setContentsMargins(12, 8, 12, 12);
    form->setSpacing(8);
    keyField_ = new AppTextField(QStringLiteral("Google AI Studio API key"), keyForm_);
    keyField_->setObjectName(QStringLiteral("yenna-key-field"));
    keyField_->setHelperText(yennaKeyHint());
    keyField_->setObscured(true);
    keyField_->lineEdit()->setStyleSheet(QStringLiteral(
        "QLineEdit { lineedit-password-character: 8226; background: transparent; border: none; }"));
    // Asks input methods not to store, predict or capitalise what is typed, since a key is secret
    // and has to be entered exactly.
    keyField_->lineEdit()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                               Qt::ImhNoAutoUppercase);
    keyEye_ = new RoundIconButton(Icon::visibility, 20, 32, theme.colorScheme.onSurfaceVariant,
                                  QStringLiteral("Show API key"), nullptr);
    keyEye_->setObjectName(QStringLiteral("yenna-key-visibility"));
    keyField_->setTrailing(keyEye_);
    connect(keyEye_, &QAbstractButton::clicked, this, [this] {
      keyObscured_ = !keyObscured_;
      keyField_->setObscured(keyObscured_);
      keyEye_->setToolTip(keyObscured_ ? QStringLiteral("Show API key")
                                       : QStringLiteral("Hide API key"));
    });
    // The first edit after a failure removes the message, which belongs to the earlier text.
    connect(keyField_, &AppTextField::textChanged, this, [this] {
      if (keyError_) {
        keyError_.reset();
        keyField_->setErrorText(QString());
      }
    });
    // Enter and the button start the same coroutine, and its savingKey_ check stops a second run.
    // The coroutine begins at once and carries on after this local task handle is gone.
    connect(keyField_, &AppTextField::submitted, this,
            [this] { auto submitting = submitInlineYennaKey(); });
    form->addWidget(keyField_);
    connect_ = new AppButton(AppButton::Kind::filled, QStringLiteral("Connect Yenna"), keyForm_);
    connect_->setObjectName(QStringLiteral("yenna-connect"));
    connect(connect_, &QAbstractButton::clicked, this,
            [this] { auto submitting = submitInlineYennaKey(); });
    form->addWidget(connect_);
  }
  column->addWidget(keyForm_);

  // Animates the scroll position as a double; the scroll bar receives it rounded to a whole
  // number.
  scrollMotion_ = new AnimatedValue(0, this);
  connect(scrollMotion_, &AnimatedValue::valueChanged, this,
          [this](double v) { scroll_->verticalScrollBar()->setValue(int(std::lround(v))); });

  // Comes before the first rebuild(), which reads introTimer_ to choose the figure's action.
  restartIntro();
  QPointer<YennaChatPanel> self(this);
  listener_ = services_.controller->addListener([self] {
    if (self) {
      self->react();
    }
  });
  // Gives the widgets their first content, so it has to follow the creation of all of them.
  rebuild();
}

YennaChatPanel::~YennaChatPanel() {
  // The listener belongs to the controller, which can outlive the panel, so it has to be taken
  // back here.
  services_.controller->removeListener(listener_);
}

bool YennaChatPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::LayoutRequest && watched->isWidgetType() &&
      watched->parent() == welcome_) {
    static_cast<QWidget*>(watched)->updateGeometry();
  }
  return QWidget::eventFilter(watched, event);
}

void YennaChatPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appThemeOf(this);
  kit::fillRounded(p, QRectF(rect()).adjusted(1, 1, -1, -1), 22,
                   kit::rgba(theme.colorScheme.surface), kit::rgba(accent_), 2);
}

// A set introTimer_ means that the opening gesture is still playing. The callback clears it before
// rebuilding, so the header falls back to the action from the state. Calling this again replaces
// the old handle and starts the time afresh.
void YennaChatPanel::restartIntro() {
  QPointer<YennaChatPanel> self(this);
  introTimer_ = services_.clock->schedule(kIntroMs, false, [self] {
    if (self) {
      self->introTimer_.reset();
      self->rebuild();
    }
  });
}

// Walks the messages, not the map, so the bubbles come out in conversation order instead of by id.
std::vector<YennaMessageBubble*> YennaChatPanel::bubbles() const {
  std::vector<YennaMessageBubble*> out;
  for (const YennaChatMessage& m : services_.controller->state().messages) {
    if (auto* b = bubbleFor(m.id)) {
      out.push_back(b);
    }
  }
  return out;
}

YennaMessageBubble* YennaChatPanel::bubbleFor(const QString& id) const {
  const auto it = bubbles_.find(id);
  return it == bubbles_.end() ? nullptr : it->second;
}

// Called on each change of the controller's state. It works by comparison, so previous_ must be
// replaced once per call, after the cue and talking steps have looked at the old value.
void YennaChatPanel::react() {
  const YennaState& cur = services_.controller->state();
  const YennaState prev = previous_;
  // 1. The cue.
  if (cur.streaming && !prev.streaming) {
    // A new stream ends the opening gesture early, so the header can show the state's own action.
    // At most one branch of this chain plays: the start of a stream comes before an error, and an
    // error before a change of action.
    introTimer_.reset();
    play(services_, CompanionCue::think);
  } else if (cur.errorText && cur.errorText != prev.errorText) {
    // The comparison keeps an error that merely persists from sounding again at every later
    // change.
    play(services_, CompanionCue::alert);
  } else if (cur.action != prev.action) {
    if (cur.action == YennaAction::celebrate) {
      play(services_, CompanionCue::aha);
    } else if (cur.action == YennaAction::focusQuestion || cur.action == YennaAction::rest) {
      play(services_, CompanionCue::encourage);
    }
  }
  // 2. Talking.
  const QString prevLast = prev.messages.empty() ? QString() : prev.messages.back().content;
  // Talking needs new text at the end of a running companion reply; changes elsewhere in the state
  // do not move the figure's mouth.
  if (cur.streaming && !cur.messages.empty() && cur.messages.back().role == kAssistantRole &&
      !cur.messages.back().content.isEmpty() && cur.messages.back().content != prevLast) {
    // A running timer is not extended. The figure falls silent a fixed time after the piece that
    // started it, and the next piece sets it talking again.
    if (!talkingTimer_) {
      QPointer<YennaChatPanel> self(this);
      talkingTimer_ = services_.clock->schedule(kTalkingMs, false, [self] {
        if (self) {
          self->talkingTimer_.reset();
          self->talking_ = false;
          self->rebuild();
        }
      });
    }
    talking_ = true;
    // If the last message goes from empty to "Hi", the talk cue waits for a short timer; from "Hi"
    // to "Hi there" it plays straight away.
    if (!prevLast.isEmpty()) {
      play(services_, CompanionCue::talk);
    } else {
      QPointer<YennaChatPanel> self(this);
      talkSoundTimer_ = services_.clock->schedule(kTalkSoundMs, false, [self] {
        if (self) {
          self->talkSoundTimer_.reset();
          play(self->services_, CompanionCue::talk);
        }
      });
    }
    followEnd();
  }
  previous_ = cur;
  // 3. Rebuild.
  rebuild();
}

// Ignoring an unchanged value matters here: rebuild() updates the typewriters, which may report
// typing again, and the two could otherwise keep calling each other.
void YennaChatPanel::setTyping(bool typing) {
  if (typing_ == typing) {
    return;
  }
  typing_ = typing;
  rebuild();
}

// Brings all widgets in line with the state and can be called at any time. Timers and typing
// reports use it too, because the intro, talking_ and typing_ are kept in the panel and not in the
// controller.
void YennaChatPanel::rebuild() {
  const YennaState& s = services_.controller->state();
  header_->setFigure(s.expression, introTimer_ ? YennaAction::openTutor : s.action,
                     talking_ || typing_, s.streaming || typing_);
  header_->setNewChat(s.hasKey, !s.messages.empty() || s.errorText.has_value() || s.streaming);
  // Without a key the welcome bubble also shows above existing messages, since it then carries the
  // request to connect one.
  welcome_->setVisible(!s.hasKey || s.messages.empty());
  welcomeText_->setText(
      s.hasKey
          ? QStringLiteral("What question or concept are you working on?")
          : QStringLiteral("Connect a Google AI Studio API key to start studying with Yenna."));
  rebuildMessages();
  errorRow_->setVisible(s.errorText.has_value());
  errorText_->setText(s.errorText.value_or(QString()));
  // The button appears only when the error concerns the key; other errors show just their text.
  updateKey_->setVisible(s.errorText.has_value() && s.keyProblem);
  syncBottom();
}

// Matches bubbles to messages by id: known ones are updated, new ones inserted and the rest
// removed. Flags are worked out for each message every time, because a new message ends the newest
// state of the one before it.
void YennaChatPanel::rebuildMessages() {
  const YennaState& s = services_.controller->state();
  const bool reduced = MotionWatch::reduced();
  QSet<QString> present;
  int position = 1;  // after the welcome bubble
  for (std::size_t i = 0; i < s.messages.size(); ++i) {
    const YennaChatMessage& m = s.messages[i];
    present.insert(m.id);
    const YennaMessageFlags flags = yennaMessageFlags(s, i, settled_, reduced);
    YennaMessageBubble* bubble = bubbleFor(m.id);
    if (!bubble) {
      bubble = new YennaMessageBubble(m, flags, services_.clock, accent_, reduced, column_);
      QPointer<YennaChatPanel> self(this);
      // The id is copied, since m refers into state that may have changed by the time of the call.
      bubble->onTypingChanged = [self, id = m.id](bool typing) {
        if (!self) {
          return;
        }
        const auto& messages = self->services_.controller->state().messages;
        // Typing reports arrive late through the event loop. One from a bubble that is no longer
        // last must not switch the figure on or off.
        if (!messages.empty() && messages.back().id == id) {
          self->setTyping(typing);
        }
      };
      bubble->onProgress = [self] {
        if (self) {
          self->followEnd();
        }
      };
      bubble->onLinkTap = [self](const QString& url) {
        if (self) {
          self->openLink(url);
        }
      };
      bubbles_[m.id] = bubble;
      list_->insertWidget(position, bubble);
    } else {
      if (list_->indexOf(bubble) != position) {
        // The layout has to give up the bubble before it can take it back at another index.
        list_->removeWidget(bubble);
        list_->insertWidget(position, bubble);
      }
      bubble->setMessage(m, flags, typing_);
    }
    ++position;
  }
  for (auto it = bubbles_.begin(); it != bubbles_.end();) {
    if (!present.contains(it->first)) {
      it->second->hide();
      // Not deleted directly, because a typing report from a bubble can lead into this loop, and
      // that bubble's own code may still be on the call stack.
      it->second->deleteLater();
      it = bubbles_.erase(it);
    } else {
      ++it;
    }
  }
  // With no bubbles left, no report would arrive to end the typing state.
  if (s.messages.empty() && typing_) {
    typing_ = false;
  }
}

// Shows either the question field or the key form, depending on whether a key is stored. While a
// reply streams only sending is blocked; the next question can already be typed.
void YennaChatPanel::syncBottom() {
  const YennaState& s = services_.controller->state();
  inputRow_->setVisible(s.hasKey);
  keyForm_->setVisible(!s.hasKey);
  send_->setEnabled(!s.streaming);
  // Acts only on a change, so the many rebuilds during a reply do not start the fade over and
  // over.
  if (sendRing_->isVisible() != s.streaming) {
    sendRing_->setVisible(s.streaming);
    auto* button = static_cast<RoundIconButton*>(send_);
    if (s.streaming) {
      button->setIconShown(0);
    } else if (MotionWatch::reduced()) {
      button->setIconShown(1);
    } else {
      // The icon comes back with a short fade.
      auto* fade = new AnimatedValue(0, button);
      connect(fade, &AnimatedValue::valueChanged, button,
              [button](double v) { button->setIconShown(v); });
      // Each fade is a new object that removes itself when done; the button as its parent cleans
      // it up if the panel closes first.
      connect(fade, &AnimatedValue::finished, fade, &QObject::deleteLater);
      fade->animateTo(1, kSendSwapMs * 1000, curves::kLinear);
    }
  }
}

void YennaChatPanel::send() {
  const QString text = input_->toPlainText().trimmed();
  const YennaState& s = services_.controller->state();
  // The button is disabled while streaming; this check also holds for a click that was already on
  // its way.
  if (text.isEmpty() || s.streaming) {
    return;
  }
  // The text has been copied above, so the field can be emptied before it is sent.
  input_->clear();
  services_.controller->setYennaDraft(QString());
  auto sending = services_.controller->sendYennaChatText(text, s.context);
  QPointer<YennaChatPanel> self(this);
  // The new bubbles change the scroll range only once they are laid out, so scrolling waits for
  // the event loop. Unlike followEnd(), it goes to the end even if the reader had scrolled up.
  QTimer::singleShot(0, this, [self] {
    if (self) {
      self->scrollToEnd(!MotionWatch::reduced());
    }
  });
}

void YennaChatPanel::startNewChat() {
  // Timers and flags are cleared before the controller is called, so a rebuild caused by that call
  // already shows a quiet figure, and a pending talk sound does not play into the new chat.
  talkingTimer_.reset();
  talkSoundTimer_.reset();
  input_->clear();
  settled_.clear();
  talking_ = false;
  typing_ = false;
  services_.controller->startNewYennaChat();
  restartIntro();
  play(services_, CompanionCue::greet);
  // Needed in addition to the listener, because the restarted intro and the cleared flags are not
  // part of the controller's state.
  rebuild();
  QPointer<YennaChatPanel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) {
      self->scroll_->verticalScrollBar()->setValue(0);
    }
  });
}

// Keeps a growing reply in view, but only if the list is within kFollowDistance of its end. A
// reader who has scrolled further up is left in place. The distance is measured in the posted
// call, when the state update that asked for it has finished.
void YennaChatPanel::followEnd() {
  QPointer<YennaChatPanel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) {
      return;
    }
    QScrollBar* bar = self->scroll_->verticalScrollBar();
    if (bar->maximum() - bar->value() < kFollowDistance) {
      bar->setValue(bar->maximum());
    }
  });
}

void YennaChatPanel::scrollToEnd(bool animate) {
  QScrollBar* bar = scroll_->verticalScrollBar();
  if (!animate) {
    bar->setValue(bar->maximum());
    return;
  }
  // The target is read once at the start; text that arrives during the motion is left to
  // followEnd().
  scrollMotion_->run(bar->value(), bar->maximum(), kScrollMs * 1000, curves::kEmphasized);
}

void YennaChatPanel::openLink(const QString& url) {
  const QString link = url.trimmed();
  // A single leading slash marks a path inside the app, such as "/a/b". "//host/x" also starts
  // with a slash but names another host, so it goes through the external check instead.
  if (link.startsWith(QLatin1Char('/')) && !link.startsWith(QStringLiteral("//"))) {
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->goToTabByPath(link);
      emit closeRequested();
    }
    return;
  }
  // Links come from reply text, so an address that fails this check is dropped without a message.
  if (!isSafeExternalUrl(link)) {
    return;
  }
  if (services_.openExternal) {
    services_.openExternal(link);
  } else {
    QDesktopServices::openUrl(QUrl(link));
  }
}

// Changes the flag and the controls together, so the form cannot be edited or sent again while a
// key is being checked.
void YennaChatPanel::setKeyBusy(bool busy) {
  savingKey_ = busy;
  keyField_->setEnabled(!busy);
  keyEye_->setEnabled(!busy);
  connect_->setBusy(busy ? std::optional<QString>(QStringLiteral("Verifying...")) : std::nullopt);
}

QCoro::Task<void> YennaChatPanel::submitInlineYennaKey() {
  if (savingKey_) {
    co_return;
  }
  const QString text = keyField_->text();
  // A key that fails this local check is refused with a message before anything is handed to the
  // controller.
  if (const std::optional<QString> message = validateStudioApiKey(text)) {
    keyError_ = message;
    keyField_->setErrorText(*message);
    co_return;
  }
  // The panel can be closed while the key is being saved. The coroutine therefore holds its own
  // share of the controller and only a guarded pointer to the panel.
  QPointer<YennaChatPanel> self(this);
  std::shared_ptr<YennaController> controller = services_.controller;
  setKeyBusy(true);
  keyError_.reset();
  keyField_->setErrorText(QString());
  std::optional<QString> failure;
  try {
    auto saving = controller->saveYennaKey(text);
    co_await saving;
  } catch (const GeminiApiException& e) {
    failure = e.message();
  } catch (...) {
    failure = QStringLiteral("Could not save your key to secure storage on this device.");
  }
  // After the wait no member may be touched before this check, since the panel may be gone.
  if (!self) {
    co_return;
  }
  if (failure) {
    keyError_ = failure;
    keyField_->setErrorText(*failure);
  } else {
    // A saved key does not stay in the field. The form itself disappears through syncBottom() once
    // the state says that there is a key.
    keyField_->setText(QString());
  }
  setKeyBusy(false);
}

// ---- opening ----

QRect yennaPanelRect(QSize size, bool rtl) {
  // Up to 380 by 620, set against the end side with 12 free there, at least 16 opposite and 12
  // above and below. In 1280 by 800, left to right, this gives x 888, y 90 at full size; in 360 by
  // 500 it gives 332 by 476 at x 16, y 12. The lower bound of 1 keeps tiny windows from producing
  // negative sizes.
  const int w = std::max(1, std::min(380, size.width() - 16 - 12));
  const int h = std::max(1, std::min(620, size.height() - 24));
  const int x = rtl ? 12 : size.width() - 12 - w;
  const int y = std::max(12, (size.height() - h) / 2);
  return QRect(x, y, w, h);
}

ModalOverlay* openYennaPanel(QWidget* anchor, const YennaPanelServices& services, bool fromNudge,
                             std::shared_ptr<bool> mark) {
  // The optional mark is shared between callers and stands for a panel that is already open. A
  // second request then returns null, as does a call without an anchor or controller, so the
  // result has to be checked.
  if (!anchor || !services.controller || (mark && *mark)) {
    return nullptr;
  }
  if (mark) {
    *mark = true;
  }
  // Weak, because the handler for the overlay's destruction must not keep the controller alive.
  std::weak_ptr<YennaController> weak = services.controller;
  // Over the tab shell when there is one (it fills the window and takes the panel's links with
  // its tab history), else over the window.
  QWidget* host = anchor->window();
  for (QWidget* w = anchor; w; w = w->parentWidget()) {
    if (auto* navigator = dynamic_cast<Navigator*>(w); navigator && navigator->isTabShell()) {
      host = w;
      break;
    }
  }
  // Done before the panel is built, so the panel's first copy of the state already includes it and
  // react() does not see it as a change.
  services.controller->setYennaPanelOpen(true);
  if (!fromNudge) {
    play(services, CompanionCue::greet);
  }
  // The host is only a temporary parent that lets the constructor find the theme; PanelLayer takes
  // the panel over on the next line.
  auto* panel = new YennaChatPanel(services, host);
  auto* layer = new PanelLayer(panel);
  layer->setObjectName(QStringLiteral("yenna-panel-layer"));
  ModalOverlay::Style style = ModalOverlay::styleFor(ModalOverlay::Placement::fill);
  style.barrierOpacity = 0.2;
  style.enterMs = 220;
  style.exitMs = 220;
  style.enterCurve = curves::kEmphasized;
  style.exitCurve = curves::kEmphasizedExit;
  style.barrierLabel = QStringLiteral("Close Yenna");
  // The frame function is stored in the overlay's style and may be called when the layer no longer
  // exists.
  QPointer<PanelLayer> guard(layer);
  style.contentFrame = [guard](double p) {
    MotionEffect::Frame f;
    f.opacity = p;
    if (!guard) {
      return f;
    }
    // Slides in from the end side by 18 % of the panel's width, growing from 96 % about the
    // middle of its end edge.
    const bool rtl = guard->layoutDirection() == Qt::RightToLeft;
    const QRectF r = guard->panel()->geometry();
    const QPointF c = QRectF(guard->rect()).center();
    const QPointF e(rtl ? r.left() : r.right(), r.center().y());
    // At p = 0 a panel 380 wide is drawn at 0.96 and shifted by 0.18 * 380 = 68.4 pixels towards
    // the end side; at p = 1 both effects are gone.
    const double s = 0.96 + 0.04 * p;
    const double slide = (rtl ? -1 : 1) * 0.18 * r.width() * (1 - p);
    f.scale = s;
    // Scaling happens about the layer's centre c, which moves e to c + (e - c) * s. Adding (e - c)
    // * (1 - s) puts e back, so the panel seems to grow from its end edge. With e 628 right of c
    // and s = 0.96 this adds 25.12 pixels.
    f.translation = (e - c) * (1 - s) + QPointF(slide, 0);
    return f;
  };
  auto* overlay = new ModalOverlay(host, layer, style, true);
  overlay->setObjectName(QStringLiteral("yenna-panel-overlay"));
  layer->setOverlay(overlay);
  QPointer<ModalOverlay> o(overlay);
  QObject::connect(panel, &YennaChatPanel::closeRequested, overlay, [o] {
    if (o) {
      o->dismiss();
    }
  });
  // Tied to destruction and not to a button, so each way of closing clears the mark and tells the
  // controller. Only then can the panel be opened again with the same mark.
  QObject::connect(overlay, &QObject::destroyed, [weak, mark] {
    if (mark) {
      *mark = false;
    }
    if (auto controller = weak.lock()) {
      controller->setYennaPanelOpen(false);
    }
  });
  overlay->show();
  overlay->raise();
  return overlay;
}

// The leading FF is the alpha value. It has to be there because the colour is read with
// QColor::fromRgba(), which would otherwise make it transparent.
QRgb yennaAccent(bool dark) {
  return dark ? 0xFF547BFF : 0xFF1B4DFF;
}

}  // namespace lumora::yenna
