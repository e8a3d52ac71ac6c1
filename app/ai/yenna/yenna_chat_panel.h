#pragma once

// The companion's chat panel: the animated header, the conversation with streamed replies
// revealed by a typewriter over the rich content view, the last error, and the question field
// or, without a key, the inline key form. It keeps only presentation state; timers run on the
// injected clock, cues go through the companion's cue seam.

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/ai/yenna/yenna_state.h"
#include "app/core/app_notifier.h"
#include "app/core/clock.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace lumora {
class AnimatedValue;
class AppButton;
class AppTextField;
class CompanionAvatar;
class CompanionCues;
class CompanionGlow;
class ModalOverlay;
class ProgressRing;
class PulsingDot;
class RichContentText;
class StreamingCursorBar;
class TypingDots;
class YennaController;
}  // namespace lumora

namespace lumora::yenna {

// The accent of the companion's views: #547BFF on dark, #1B4DFF on light.
QRgb yennaAccent(bool dark);

// How the panel opens, for the overlay and the chat's own callers.
struct YennaPanelServices {
  std::shared_ptr<YennaController> controller;
  std::shared_ptr<CompanionCues> cues;  // may be null
  std::shared_ptr<Clock> clock;
  // Opens an address outside the app (a browser); empty: the desktop's handler.
  std::function<void(const QString& url)> openExternal;
};

// Characters the typewriter adds in one tick with `remaining` still hidden.
int typewriterStep(int remaining);

// The revealed beginning of a reply as rich text, followed by the caret while text is hidden or
// the reply still streams (never with reduced motion).
class YennaTypewriterText : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTickMs = 24;

  struct Inputs {
    QString content;
    bool revealing = false;
    bool thinking = false;
    bool reducedMotion = false;
  };

  YennaTypewriterText(Inputs inputs, std::shared_ptr<Clock> clock, TextStyle style,
                      QWidget* parent = nullptr);
  ~YennaTypewriterText() override;

  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }
  int revealedCount() const { return revealed_; }
  bool tickerActive() const { return ticker_ != nullptr; }
  bool caretShown() const;
  RichContentText* richText() const { return rich_; }

  std::function<void(bool typing)> onTypingChanged;
  std::function<void()> onProgress;
  std::function<void(const QString& url)> onLinkTap;

 private:
  void startTypewriterReveal();
  void stopTypewriterReveal(bool report);
  void tick();
  void reveal(int count);
  void syncCaret();
  void reportLater(bool typing);

  Inputs inputs_;
  std::shared_ptr<Clock> clock_;
  TextStyle style_;
  int revealed_ = 0;
  std::unique_ptr<ClockTimer> ticker_;
  RichContentText* rich_;
  StreamingCursorBar* caret_ = nullptr;
  QVBoxLayout* column_;
};

// The waiting reply: the dots and "Thinking", then three placeholder bars.
class YennaReplySkeleton : public QWidget {
  Q_OBJECT
 public:
  YennaReplySkeleton(QRgb accent, bool reducedMotion, QWidget* parent = nullptr);
  TypingDots* dots() const { return dots_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TypingDots* dots_;
};

struct YennaMessageFlags {
  bool fromStudent = false;
  bool newest = false;
  bool settled = false;
  bool skeleton = false;
  bool revealing = false;
  bool thinking = false;
  bool animateEntrance = false;
};

// The flags of the message at `index` of the state's messages.
YennaMessageFlags yennaMessageFlags(const YennaState& state, std::size_t index,
                                    const QSet<QString>& settled, bool reducedMotion);

// One message: the student's as selectable plain text, the companion's with its label and
// either the skeleton or the typewriter.
class YennaMessageBubble : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 312;

  YennaMessageBubble(const YennaChatMessage& message, YennaMessageFlags flags,
                     std::shared_ptr<Clock> clock, QRgb accent, bool reducedMotion,
                     QWidget* parent = nullptr);

  void setMessage(const YennaChatMessage& message, YennaMessageFlags flags, bool typing);
  const YennaChatMessage& message() const { return message_; }
  const YennaMessageFlags& flags() const { return flags_; }
  YennaReplySkeleton* skeleton() const { return skeleton_; }
  YennaTypewriterText* typewriter() const { return typewriter_; }
  PulsingDot* thinkingDot() const { return dot_; }
  QWidget* entrance() const { return entrance_; }

  std::function<void(bool typing)> onTypingChanged;
  std::function<void()> onProgress;
  std::function<void(const QString& url)> onLinkTap;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildBody(bool typing);
  YennaChatMessage message_;
  YennaMessageFlags flags_;
  std::shared_ptr<Clock> clock_;
  QRgb accent_;
  bool reduced_;
  QWidget* frame_ = nullptr;
  QWidget* entrance_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QLabel* studentText_ = nullptr;
  PulsingDot* dot_ = nullptr;
  YennaReplySkeleton* skeleton_ = nullptr;
  YennaTypewriterText* typewriter_ = nullptr;
};

// The header: the glow, the figure, "Start new chat" and the close button.
class YennaChatHeader : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 112;
  YennaChatHeader(QRgb accent, bool reducedMotion, QWidget* parent = nullptr);

  void setFigure(YennaExpression expression, YennaAction action, bool talking, bool busy);
  void setNewChat(bool shown, bool enabled);
  CompanionAvatar* avatar() const { return avatar_; }
  CompanionGlow* glow() const { return glow_; }
  QAbstractButton* newChatButton() const { return newChat_; }
  QAbstractButton* closeButton() const { return close_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  CompanionGlow* glow_;
  CompanionAvatar* avatar_;
  QAbstractButton* newChat_;
  QAbstractButton* close_;
};

class YennaChatPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kIntroMs = 1350;
  static constexpr int kTalkingMs = 300;
  static constexpr int kTalkSoundMs = 190;
  static constexpr int kFollowDistance = 100;

  explicit YennaChatPanel(YennaPanelServices services, QWidget* parent = nullptr);
  ~YennaChatPanel() override;

  // Sends the question field's text (the send button).
  void send();
  void startNewChat();
  QCoro::Task<void> submitInlineYennaKey();

  YennaChatHeader* header() const { return header_; }
  QPlainTextEdit* inputField() const { return input_; }
  QAbstractButton* sendButton() const { return send_; }
  AppTextField* keyField() const { return keyField_; }
  QAbstractButton* keyVisibilityButton() const { return keyEye_; }
  AppButton* connectButton() const { return connect_; }
  QWidget* welcome() const { return welcome_; }
  QLabel* welcomeText() const { return welcomeText_; }
  QWidget* errorRow() const { return errorRow_; }
  QLabel* errorLabel() const { return errorText_; }
  AppButton* updateKeyButton() const { return updateKey_; }
  QScrollArea* scrollArea() const { return scroll_; }
  std::vector<YennaMessageBubble*> bubbles() const;
  YennaMessageBubble* bubbleFor(const QString& id) const;

  bool talking() const { return talking_; }
  bool typing() const { return typing_; }
  bool introRunning() const { return introTimer_ != nullptr; }
  bool savingKey() const { return savingKey_; }
  bool keyObscured() const { return keyObscured_; }
  std::optional<QString> keyError() const { return keyError_; }

 signals:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void react();
  void rebuild();
  void rebuildMessages();
  void syncBottom();
  void setTyping(bool typing);
  void followEnd();
  void scrollToEnd(bool animate);
  void openLink(const QString& url);
  void restartIntro();
  void setKeyBusy(bool busy);

  YennaPanelServices services_;
  QRgb accent_;
  ListenerId listener_ = 0;
  YennaState previous_;
  bool talking_ = false;
  bool typing_ = false;
  bool savingKey_ = false;
  bool keyObscured_ = true;
  std::optional<QString> keyError_;
  QSet<QString> settled_;
  std::unique_ptr<ClockTimer> introTimer_;
  std::unique_ptr<ClockTimer> talkingTimer_;
  std::unique_ptr<ClockTimer> talkSoundTimer_;

  YennaChatHeader* header_;
  QScrollArea* scroll_;
  QWidget* column_;
  QVBoxLayout* list_;
  QWidget* welcome_;
  QLabel* welcomeText_;
  QWidget* errorRow_;
  QLabel* errorText_;
  AppButton* updateKey_;
  std::map<QString, YennaMessageBubble*> bubbles_;
  std::map<QString, QWidget*> rows_;
  QWidget* inputRow_;
  QPlainTextEdit* input_;
  QAbstractButton* send_;
  ProgressRing* sendRing_;
  QWidget* keyForm_;
  AppTextField* keyField_;
  QAbstractButton* keyEye_;
  AppButton* connect_;
  AnimatedValue* scrollMotion_;
};

// Opens the chat panel as a modal layer at the end edge of `anchor`'s window: at most 380 by
// 620, 16 from the start side and 12 from the others, over a 20 % barrier that closes it. Does
// nothing (none) while `mark` is set; sets it, tells the controller, plays the greeting unless
// opened from a nudge, and on closing clears the mark and tells the controller again.
ModalOverlay* openYennaPanel(QWidget* anchor, const YennaPanelServices& services, bool fromNudge,
                             std::shared_ptr<bool> mark);

// The panel's rectangle inside a host of `size`.
QRect yennaPanelRect(QSize size, bool rtl);

}  // namespace lumora::yenna
