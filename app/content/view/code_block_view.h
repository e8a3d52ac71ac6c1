// Fenced code and "pre" blocks: a rounded box with a header (a chip naming the language and
// a copy button) above a sideways scrolling, syntax-highlighted code area that never wraps.
#pragma once

#include <QMarginsF>
#include <QRgb>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/content/view/build_context.h"
#include "app/content/view/containers.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/markdown_render_config.h"
#include "app/content/view/one_shot_timers.h"

class QVariantAnimation;

namespace velmark {

namespace highlight {
class Highlighter;
struct HighlightResult;
struct HighlightTheme;
}  // namespace highlight

// The clipboard behind a seam: setting it may fail.
class CodeClipboard {
 public:
  virtual ~CodeClipboard() = default;
  // True when the clipboard holds the text afterwards.
  virtual bool setText(const QString& text) = 0;
  // The application's clipboard.
  static std::shared_ptr<CodeClipboard> system();
};

// The clipboard and timers code blocks use; tests replace them.
struct CodeBlockPlatform {
  std::shared_ptr<CodeClipboard> clipboard;
  std::shared_ptr<OneShotTimers> timers;
};
const CodeBlockPlatform& codeBlockPlatform();
// Unset members keep the system's; an empty record restores both.
void setCodeBlockPlatform(CodeBlockPlatform platform);

struct CodeBlockTheme {
  bool highlight = true;
  QRgb background = 0;
  QRgb borderColor = 0;
  double borderWidth = 1.0;
  double radius = 12.0;
  QMarginsF codePadding{16, 10, 16, 16};
  QMarginsF headerPadding{10, 8, 8, 2};
  bool showHeader = true;
  SpanStyle headerLabelStyle;
  bool showCopyButton = true;
  QString copyLabel = QStringLiteral("Copy code");
  QString copiedLabel = QStringLiteral("Copied!");
};
// The defaults, resolved from the colour scheme in force.
CodeBlockTheme codeBlockThemeOf(const BuildContext& context);

// The first word of an info string, as written ("python" of "python title=x").
QString codeLanguageWord(const QString& info);
// The highlight lookup key: the first word trimmed and lower-cased.
QString codeLanguageKey(const QString& info);
// The chip's label: the first word, or "Code" when there is none.
QString codeChipLabel(const QString& info);

// The spans of a code text under a language key: one styled run per token, lines joined by
// a line feed; one unstyled span when the key has no grammar or highlighting fails.
using CodeHighlighter = std::function<SpanPtr(const QString& code, const QString& key, bool dark)>;
// The renderer's highlighter over the grammar registry built into the application.
const CodeHighlighter& defaultCodeHighlighter();
// The highlighter behind it, shared by all code blocks (tests adjust its limits).
highlight::Highlighter& codeHighlighter();
// Tokens as spans: one styled run per token, lines joined by a line feed.
SpanPtr highlightedSpans(const QString& code, const highlight::HighlightResult& result,
                         const highlight::HighlightTheme& theme);

// What a code block keeps across builds: the copy state and the highlight cache.
class CodeBlockState {
 public:
  enum class Copy { idle, copying, copied };
  Copy copy() const { return copy_; }
  // The cached spans for the code, key and brightness, computed when one of them changed.
  SpanPtr spans(const QString& code, const QString& key, bool dark,
                const CodeHighlighter& highlighter);
  int highlightRuns() const { return highlightRuns_; }

  // The copy action: ignored unless idle.
  void tapCopy(const QString& code);

  // The box that shows the state, told about changes; none when not shown.
  void setShown(class CodeBlockBox* box) { shown_ = box; }
  void setHidden(const class CodeBlockBox* box) {
    if (shown_ == box) {
      shown_ = nullptr;
    }
  }

 private:
  void changed();
  Copy copy_ = Copy::idle;
  OneShotTimers::Handle timer_;
  class CodeBlockBox* shown_ = nullptr;
  std::optional<QString> cachedCode_;
  QString cachedKey_;
  bool cachedDark_ = false;
  SpanPtr cachedSpans_;
  int highlightRuns_ = 0;
};

// The copy button: a circle with a copy icon, a check while copied.
class CopyButtonBox : public Box {
 public:
  CopyButtonBox(const BuildContext& context, const CodeBlockTheme& theme,
                std::shared_ptr<CodeBlockState> state, QString code);
  ~CopyButtonBox() override;
  bool copied() const;
  // Starts the icon change when the state moved to or from copied.
  void stateChanged();

  bool tap(QPointF) override;
  void hover(QPointF) override;
  void exit() override;
  bool press(QPointF) override;
  void release(QPointF) override;
  std::optional<Qt::CursorShape> cursorAt(QPointF) const override { return Qt::PointingHandCursor; }
  QString tooltipAt(QPointF) const override { return label(); }
  QString accessibleText() const override { return label(); }
  QString label() const;

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double) override { return kSide; }
  double computeMaxIntrinsicWidth(double) override { return kSide; }
  double computeMinIntrinsicHeight(double) override { return kSide; }
  double computeMaxIntrinsicHeight(double) override { return kSide; }
  void paintSelf(PaintContext& context) override;
  bool hitTestSelf(QPointF local) const override;

 private:
  static constexpr double kSide = 32;
  CodeBlockTheme theme_;
  std::shared_ptr<CodeBlockState> state_;
  QString code_;
  QRgb fill_;
  QRgb iconColor_;
  QRgb inkColor_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool shownCopied_ = false;
  double fade_ = 1.0;  // 0..1 into the icon now shown
  std::unique_ptr<QVariantAnimation> animation_;
};

// The whole block; tells its state while it is shown.
class CodeBlockBox : public SingleChildBox {
 public:
  CodeBlockBox(std::shared_ptr<CodeBlockState> state, QString code, QString language,
               CopyButtonBox* button, BoxPtr child);
  ~CodeBlockBox() override;
  const QString& code() const { return code_; }
  const QString& language() const { return language_; }
  CopyButtonBox* copyButton() const { return button_; }
  const std::shared_ptr<CodeBlockState>& state() const { return state_; }
  void stateChanged();
  QString selectionText() const override { return code_; }

 private:
  std::shared_ptr<CodeBlockState> state_;
  QString code_;
  QString language_;
  CopyButtonBox* button_;
};

// The view of one code block; its state lives as long as the view.
View codeBlockView(const MarkdownRenderConfig& config, QString code, QString language,
                   CodeHighlighter highlighter = defaultCodeHighlighter());

}  // namespace velmark
