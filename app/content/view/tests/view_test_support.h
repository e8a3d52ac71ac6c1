#pragma once

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "app/content/view/box.h"
#include "app/content/view/containers.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/one_shot_timers.h"

namespace velmark::test {

// Timers that fire when the test advances the clock.
class FakeTimers : public OneShotTimers {
 public:
  Handle start(int milliseconds, std::function<void()> fire) override {
    auto token = std::make_shared<int>(0);
    pending_.push_back({now_ + milliseconds, token, std::move(fire)});
    return token;
  }
  void advance(int milliseconds) {
    now_ += milliseconds;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i].due <= now_ && !pending_[i].alive.expired()) {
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
  QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({w_, h_}); }
  double computeMinIntrinsicWidth(double) override { return w_; }
  double computeMaxIntrinsicWidth(double) override { return w_; }
  std::optional<double> computeBaseline() const override { return baseline_; }

 private:
  double w_, h_;
  std::optional<double> baseline_;
};

inline View fixedView(double w, double h, std::optional<double> baseline = std::nullopt) {
  return [=](const BuildContext&) -> BoxPtr { return std::make_unique<FixedBox>(w, h, baseline); };
}

inline SpanPtr text(const QString& s, std::optional<SpanStyle> style = std::nullopt) {
  return makeTextSpan(s, std::move(style));
}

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
    if (auto* t = dynamic_cast<T*>(b)) {
      out.push_back(t);
    }
    for (int i = b->childCount() - 1; i >= 0; --i) {
      stack.push_back(b->childAt(i));
    }
  }
  return out;
}

// Paints a laid-out box into an image of its size.
inline QImage paintBox(Box& box, QRgb background = 0xFFFFFFFF) {
  const QSize size = box.size().toSize().expandedTo(QSize(1, 1));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor::fromRgba(background));
  QPainter p(&image);
  PaintContext context{&p, QRectF(QPointF(0, 0), box.size())};
  box.paint(context);
  return image;
}

inline QString screenshotPath(const QString& name) {
  const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR", QDir::tempPath());
  QDir().mkpath(dir);
  return QDir(dir).filePath(name);
}

}  // namespace velmark::test
