// Spans: immutable descriptions of rich text, shared read-only. A text span has a style,
// its own text and children; an embedded-view span holds a view laid out inside the text.
// Every walk over spans is iterative: emphasis can nest many thousands deep.
#pragma once

#include <QString>
#include <Qt>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/content/view/build_context.h"
#include "app/content/view/markdown_theme.h"
#include "app/content/view/span_style.h"

namespace velmark {

enum class SpanKind : std::uint8_t { text, link, code, block, embedded, componentMatch };

class InlineSpan;
using SpanPtr = std::shared_ptr<const InlineSpan>;
using SpanList = std::vector<SpanPtr>;

class InlineSpan {
 public:
  const SpanKind kind;
  virtual ~InlineSpan() = default;
  InlineSpan(const InlineSpan&) = delete;
  InlineSpan& operator=(const InlineSpan&) = delete;

  bool isTextSpan() const { return kind <= SpanKind::block; }
  bool isEmbedded() const { return kind >= SpanKind::embedded; }

 protected:
  explicit InlineSpan(SpanKind k) : kind(k) {}
};

// A tap action that can be disposed: a disposed recognizer no longer calls its action.
class TapRecognizer {
 public:
  explicit TapRecognizer(std::function<void()> onTap) : onTap_(std::move(onTap)) {}
  void handleTap() const;
  void dispose() { disposed_ = true; }
  bool isDisposed() const { return disposed_; }

 private:
  std::function<void()> onTap_;
  bool disposed_ = false;
};
using RecognizerPtr = std::shared_ptr<TapRecognizer>;

// A callback with an identity, so that two ranges can tell whether they share it.
using TapCallback = std::shared_ptr<const std::function<void()>>;

class TextSpan : public InlineSpan {
 public:
  std::optional<SpanStyle> style;
  QString text;
  SpanList children;
  // None defers to the view (the default cursor unless the view decides).
  std::optional<Qt::CursorShape> cursor;
  RecognizerPtr recognizer;

  TextSpan() : InlineSpan(SpanKind::text) {}
  ~TextSpan() override;

  // A copy of the same kind with other children, style and recognizer.
  virtual std::shared_ptr<TextSpan> copyWith(SpanList children, std::optional<SpanStyle> style,
                                             RecognizerPtr recognizer) const;

 protected:
  explicit TextSpan(SpanKind k) : InlineSpan(k) {}
  // A T with this span's text fields and the given children, style and recognizer.
  template <class T>
  std::shared_ptr<T> copyAs(SpanList newChildren, std::optional<SpanStyle> newStyle,
                            RecognizerPtr newRecognizer) const {
    auto copy = std::make_shared<T>();
    copy->text = text;
    copy->cursor = cursor;
    copy->children = std::move(newChildren);
    copy->style = std::move(newStyle);
    copy->recognizer = std::move(newRecognizer);
    return copy;
  }
};

class LinkSpan final : public TextSpan {
 public:
  TapCallback onTap;
  SpanStyle hoverStyle;
  QString url;
  MarkdownLinkTheme linkTheme;

  LinkSpan() : TextSpan(SpanKind::link) {}
  std::shared_ptr<TextSpan> copyWith(SpanList children, std::optional<SpanStyle> style,
                                     RecognizerPtr recognizer) const override;
};

class CodeSpan final : public TextSpan {
 public:
  MarkdownCodeTheme theme;

  CodeSpan() : TextSpan(SpanKind::code) {}
  std::shared_ptr<TextSpan> copyWith(SpanList children, std::optional<SpanStyle> style,
                                     RecognizerPtr recognizer) const override;
};

// A block whose view holds rich text (list items, quotes, headings): its children show the
// view; contentSpans are the spans of its own text, kept for counting.
class BlockSpan final : public TextSpan {
 public:
  SpanList contentSpans;

  BlockSpan() : TextSpan(SpanKind::block) {}
  std::shared_ptr<TextSpan> copyWith(SpanList children, std::optional<SpanStyle> style,
                                     RecognizerPtr recognizer) const override;
};

// Vertical placement of an embedded view against the line.
enum class PlaceholderAlignment : std::uint8_t { baseline, top, bottom, middle };

class EmbeddedSpan : public InlineSpan {
 public:
  View child;
  PlaceholderAlignment alignment = PlaceholderAlignment::baseline;
  // Alphabetic baseline; false means none (baseline alignment then takes the bottom).
  bool alphabeticBaseline = true;

  EmbeddedSpan() : InlineSpan(SpanKind::embedded) {}

 protected:
  explicit EmbeddedSpan(SpanKind k) : InlineSpan(k) {}
};

// An embedded view that also keeps the unwrapped view it was made from.
class ComponentMatchSpan final : public EmbeddedSpan {
 public:
  View view;
  ComponentMatchSpan() : EmbeddedSpan(SpanKind::componentMatch) {}
};

inline const TextSpan& asTextSpan(const InlineSpan& span) {
  return static_cast<const TextSpan&>(span);
}

std::shared_ptr<TextSpan> makeTextSpan(QString text, std::optional<SpanStyle> style = std::nullopt,
                                       SpanList children = {});

// Plain-text length: own text and children for text spans, 1 for an embedded view.
int spanTextLength(const InlineSpan& span);
// The plain text, an embedded view as U+FFFC.
QString spanPlainText(const InlineSpan& span);

// Visits spans in document order without recursion. enter(span) runs before the children
// of a text span, leave(span) after them; embedded spans get enter and leave at once.
template <class Enter, class Leave>
void walkSpans(const InlineSpan& root, Enter&& enter, Leave&& leave) {
  struct Frame {
    const InlineSpan* span;
    std::size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back({&root, 0});
  enter(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const InlineSpan* span = top.span;
    if (span->isTextSpan()) {
      const SpanList& children = asTextSpan(*span).children;
      if (top.next < children.size()) {
        const InlineSpan* child = children[top.next++].get();
        if (child != nullptr) {
          enter(*child);
          stack.push_back({child, 0});
        }
        continue;
      }
    }
    leave(*span);
    stack.pop_back();
  }
}

}  // namespace velmark
