/*
 * Gives view tests a clock they move by hand, boxes of known size, short builders for spans, and
 * checks on a laid-out tree. A test composes spans with the builders, lays out the paragraph they
 * make, and hands it to the placement check or paints it to an image. Both of those read finished
 * geometry, so layout has to come first. Timers are driven separately: code under test starts
 * them, and they run inside the test's call that advances the clock.
 */
#pragma once

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/content/view/box.h"
#include "app/content/view/containers.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/one_shot_timers.h"
#include "app/content/view/paragraph_box.h"

namespace velmark::test {

// Timers that fire when the test advances the clock.
class FakeTimers : public OneShotTimers {
 public:
  Handle start(int milliseconds, std::function<void()> fire) override {
    auto token = std::make_shared<int>(0);
    // The list keeps a weak reference to the token, so the caller's handle is the sole owner and
    // dropping it cancels the timer.
    pending_.push_back({now_ + milliseconds, token, std::move(fire)});
    return token;
  }
  void advance(int milliseconds) {
    now_ += milliseconds;
    // Indexing rather than iterators matters here: a callback may start a timer and make the
    // vector reallocate. The size is read again on each pass, so a timer started with 0 ms inside
    // a callback still fires in this same call.
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i].due <= now_ && !pending_[i].alive.expired()) {
        // The callback is moved out and the entry marked dead before the call, so it survives a
        // reallocation and a nested advance cannot fire it twice.
        auto fire = std::move(pending_[i].fire);
        pending_[i].alive.reset();
        fire();
      }
    }
  }

 private:
  struct Pending {
    int due;
    std::weak_ptr<int> alive;
    std::function<void()> fire;
  };
  int now_ = 0;
  std::vector<Pending> pending_;
};

// A fixed-size box with an optional baseline, for inline placement tests.
class FixedBox : public Box {
 public:
  FixedBox(double w, double h, std::optional<double> baseline = std::nullopt)
      : w_(w), h_(h), baseline_(baseline) {}

 protected:
  // The wanted size still yields to the constraints, so a box 50 wide under a maximum of 30 comes
  // out 30 wide, while its intrinsic widths stay 50.
  QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({w_, h_}); }
  double computeMinIntrinsicWidth(double) override { return w_; }
  double computeMaxIntrinsicWidth(double) override { return w_; }
  std::optional<double> computeBaseline() const override { return baseline_; }

 private:
  double w_, h_;
  std::optional<double> baseline_;
};

inline View fixedView(double w, double h, std::optional<double> baseline = std::nullopt) {
  // Captures by value, so the view can build a new box on each call after the arguments are gone.
  return [=](const BuildContext&) -> BoxPtr { return std::make_unique<FixedBox>(w, h, baseline); };
}

inline SpanPtr text(const QString& s, std::optional<SpanStyle> style = std::nullopt) {
  return makeTextSpan(s, std::move(style));
}

// A span with no text of its own, which passes its style to a list of children.
inline SpanPtr group(SpanList children, std::optional<SpanStyle> style = std::nullopt) {
  return makeTextSpan({}, std::move(style), std::move(children));
}

inline SpanPtr embedded(View view, PlaceholderAlignment a = PlaceholderAlignment::baseline,
                        bool baseline = true) {
  auto s = std::make_shared<EmbeddedSpan>();
  s->child = std::move(view);
  s->alignment = a;
  s->alphabeticBaseline = baseline;
  return s;
}

// Every box of a tree of type T, depth first in document order.
template <class T>
std::vector<T*> boxesOf(Box* root) {
  std::vector<T*> out;
  std::vector<Box*> stack{root};
  while (!stack.empty()) {
    Box* b = stack.back();
    stack.pop_back();
    // The cast also accepts types derived from T, and the root itself is tested.
    if (auto* t = dynamic_cast<T*>(b)) {
      out.push_back(t);
    }
    // Pushed last to first so that the first child is popped next, which gives document order.
    for (int i = b->childCount() - 1; i >= 0; --i) {
      stack.push_back(b->childAt(i));
    }
  }
  return out;
}

// Where a paragraph's inline boxes and code backgrounds fall short: each inline box must lie
// inside the paragraph, on its line, clear of every character of text and of the other boxes;
// each code background must hold its code and stay clear of the text and boxes outside it.
// One message per fault, empty when all is well.
inline std::vector<std::string> inlinePlacementFaults(ParagraphBox& p) {
  std::vector<std::string> faults;
  const QString& plain = p.plainText();
  struct Piece {
    int position;
    QRectF rect;
  };
  std::vector<Piece> letters;
  for (int i = 0; i < plain.size(); ++i) {
    // Object replacement characters stand for inline boxes and spaces have nothing to cover. A low
    // surrogate is skipped because its high surrogate already asks for both units, as in the range
    // 4 to 6 for a pair at 4.
    if (plain[i] == QChar(QChar::ObjectReplacementCharacter) || plain[i].isSpace() ||
        plain[i].isLowSurrogate()) {
      continue;
    }
    const int length = plain[i].isHighSurrogate() ? 2 : 1;
    for (const QRectF& r : p.boxesForRange(i, i + length, BoxHeightStyle::max)) {
      if (r.width() > 0.01) {
        letters.push_back({i, r});
      }
    }
  }
  const auto overlap = [](const QRectF& a, const QRectF& b) {
    const double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    // Contact of up to half a pixel in either direction is tolerated, so rounding at shared edges
    // is not reported. Rects [0, 10] and [9.6, 20] overlap by 0.4 and pass.
    return w > 0.5 && h > 0.5;
  };
  const auto describe = [](const QRectF& r) {
    return QStringLiteral("[%1, %2] x [%3, %4]")
        .arg(r.left())
        .arg(r.right())
        .arg(r.top())
        .arg(r.bottom())
        .toStdString();
  };
  std::vector<QRectF> boxes;
  int position = -1;
  for (int k = 0; k < p.inlineBoxCount(); ++k) {
    // The k-th inline box belongs to the k-th object replacement character, so each search resumes
    // one past the previous find.
    position =
        static_cast<int>(plain.indexOf(QChar(QChar::ObjectReplacementCharacter), position + 1));
    const QRectF box = p.inlineBoxRect(k);
    boxes.push_back(box);
    const std::string name = "inline box " + std::to_string(k) + " " + describe(box);
    if (box.left() < -0.5 || box.right() > p.size().width() + 0.5 || box.top() < -0.5 ||
        box.bottom() > p.size().height() + 0.5) {
      faults.push_back(name + " leaves the paragraph");
    }
    // Its own character's space on its line.
    const std::vector<QRectF> own = p.boxesForRange(position, position + 1, BoxHeightStyle::max);
    // Compares horizontal edges with the room the line reserved for the placeholder character.
    // With room [20, 60], a box at [19.7, 60.2] passes and one at [19, 59] is a fault.
    if (own.empty() || box.left() < own.front().left() - 0.5 ||
        box.right() > own.front().right() + 0.5) {
      faults.push_back(name + " is not where its line left room for it" +
                       (own.empty() ? std::string() : " " + describe(own.front())));
    }
    for (const Piece& l : letters) {
      if (overlap(box, l.rect)) {
        faults.push_back(name + " covers the character at " + std::to_string(l.position) + " " +
                         describe(l.rect));
      }
    }
    // The current box is already the last entry, hence j + 1. Comparing with earlier boxes alone
    // reports each pair once.
    for (std::size_t j = 0; j + 1 < boxes.size(); ++j) {
      if (overlap(box, boxes[j])) {
        faults.push_back(name + " covers inline box " + std::to_string(j));
      }
    }
  }
  for (const ParagraphBox::CodeBackground& c : p.codeBackgrounds()) {
    const std::string name = "code background " + describe(c.rect);
    for (const Piece& l : letters) {
      // The range is half open: for code at 3 to 7, positions 3 to 6 are inside.
      const bool inside = l.position >= c.range->start && l.position < c.range->end;
      const bool covered = c.rect.contains(l.rect.center());
      // The background is narrowed by a pixel on both sides first, so slight contact with a
      // neighbouring letter does not count.
      if (!inside && overlap(c.rect.adjusted(1, 0, -1, 0), l.rect)) {
        faults.push_back(name + " covers the character at " + std::to_string(l.position));
      }
      // Code that wraps can have backgrounds on several lines. A character is expected in this one
      // only if their vertical extents meet, so characters of the other lines are not reported as
      // missed.
      if (inside && !covered && l.rect.top() < c.rect.bottom() && l.rect.bottom() > c.rect.top()) {
        faults.push_back(name + " misses its character at " + std::to_string(l.position));
      }
    }
    for (const QRectF& box : boxes) {
      if (overlap(c.rect.adjusted(1, 0, -1, 0), box)) {
        faults.push_back(name + " covers an inline box");
      }
    }
  }
  return faults;
}

// Paints a laid-out box into an image of its size.
inline QImage paintBox(Box& box, QRgb background = 0xFFFFFFFF) {
  // The size is rounded to whole pixels and kept at 1 by 1 or more, because an empty box would
  // give a null image that cannot be painted on.
  const QSize size = box.size().toSize().expandedTo(QSize(1, 1));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor::fromRgba(background));
  QPainter p(&image);
  PaintContext context{&p, QRectF(QPointF(0, 0), box.size())};
  box.paint(context);
  return image;
}

inline QString screenshotPath(const QString& name) {
  // The temporary directory is used when the variable is not set. The directory is created with
  // its parents, so the caller can save at once.
  const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR", QDir::tempPath());
  QDir().mkpath(dir);
  return QDir(dir).filePath(name);
}

}  // namespace velmark::test
