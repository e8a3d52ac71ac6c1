/*
 * Builds a code block: a header with a language chip and copy button over highlighted text that
 * scrolls sideways. codeBlockView() makes one CodeBlockState per view, and the boxes of each build
 * share it, so the cached spans and the copied status outlive a rebuild. A tap goes from the
 * button to the state, which writes the clipboard, starts the timer and reports back through
 * CodeBlockBox to the button. Code goes through the highlighter, whose tokens highlightedSpans()
 * turns into styled runs; when that gives nothing, the block shows plain text.
 */
#include "app/content/view/code_block_view.h"

#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

#include "app/content/highlight/highlight_theme.h"
#include "app/content/highlight/highlighter.h"
#include "app/content/view/block_views.h"
#include "app/content/view/paragraph_box.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/span_style.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"

// Q_INIT_RESOURCE can't be used inside a namespace, so this function stays outside velmark. The
// static makes the registration run once, at the first call.
static void initVelmarkGrammarResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(velmark_grammars);
    return true;
  }();
  (void)done;
}

namespace velmark {

namespace {

constexpr char16_t kTerminalIcon = 0xeb8e;
constexpr char16_t kCopyIcon = 0xe14d;
constexpr char16_t kCheckIcon = 0xe5ca;
constexpr int kCopiedMilliseconds = 2000;
constexpr int kIconFadeMilliseconds = 160;

// A colour of the scheme, the surface where it is transparent.
QRgb orSurface(QRgb color, const lumora::ColorScheme& scheme) {
  // Only alpha 0 counts as transparent; a partly clear colour is kept as it is.
  return qAlpha(color) != 0 ? color : scheme.surface;
}

class SystemClipboard : public CodeClipboard {
 public:
  bool setText(const QString& text) override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
      return false;
    }
    clipboard->setText(text);
    // QClipboard::setText() returns nothing, so reading the text back is how a refused write is
    // noticed.
    return clipboard->text() == text;
  }
};

CodeBlockPlatform& platformSlot() {
  static CodeBlockPlatform platform{CodeClipboard::system(), OneShotTimers::system()};
  return platform;
}

// One line of text in a font, cut with an ellipsis when it does not fit.
class ElidedLabelBox : public Box {
 public:
  ElidedLabelBox(QString text, QFont font, QRgb color)
      : text_(std::move(text)), font_(std::move(font)), color_(color) {}
  QString accessibleText() const override { return text_; }
  // Elides with the same font and width as paintSelf(), so the reported label matches the drawn
  // one, while accessibleText() keeps the full text.
  std::vector<PaintedLabel> paintedLabels() const override {
    const QFontMetricsF fm(font_);
    return {{fm.elidedText(text_, Qt::ElideRight, size().width()), bounds(), fontPixelSize(font_),
             font_.weight(), color_}};
  }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override {
    const QFontMetricsF fm(font_);
    // Rounded up so that a fraction doesn't cost the label its end: a text 40.3 wide asks for 41,
    // where 40 would bring in the ellipsis.
    return c.constrain({std::ceil(fm.horizontalAdvance(text_)), std::ceil(fm.height())});
  }
  // The label can shrink to nothing because it elides, so it sets no minimum width on its row.
  double computeMinIntrinsicWidth(double) override { return 0; }
  double computeMaxIntrinsicWidth(double) override {
    return std::ceil(QFontMetricsF(font_).horizontalAdvance(text_));
  }
  double computeMinIntrinsicHeight(double) override {
    return std::ceil(QFontMetricsF(font_).height());
  }
  double computeMaxIntrinsicHeight(double w) override { return computeMinIntrinsicHeight(w); }
  std::optional<double> computeBaseline() const override { return QFontMetricsF(font_).ascent(); }
  void paintSelf(PaintContext& context) override {
    QPainter* p = context.painter;
    const QFontMetricsF fm(font_);
    p->save();
    p->setFont(font_);
    p->setPen(QColor::fromRgba(color_));
    // drawText() takes the baseline, so the ascent as y puts the top of the line at 0.
    p->drawText(QPointF(0, fm.ascent()), fm.elidedText(text_, Qt::ElideRight, size().width()));
    p->restore();
  }

 private:
  QString text_;
  QFont font_;
  QRgb color_;
};

BoxPtr chipBox(const BuildContext& c, const CodeBlockTheme& theme, const QString& label) {
  const lumora::ColorScheme& scheme = c.theme().colorScheme;
  const SpanStyle style = theme.headerLabelStyle.resolvedOver(c.defaultTextStyle());
  auto row = std::make_unique<RowBox>(CrossAlignment::center);
  // The icon grows with the text scale, as the label does: at scale 1.5 it is 19.5. The gap and
  // padding stay fixed.
  const double icon = 13 * c.textScale();
  row->addChild(std::make_unique<IconBox>(lumora::iconFont(icon), kTerminalIcon, icon,
                                          orSurface(scheme.onSurfaceVariant, scheme)));
  row->addChild(std::make_unique<SizedBox>(5, std::nullopt));
  row->addChild(std::make_unique<ElidedLabelBox>(label, fontOfStyle(style, c.textScale()),
                                                 style.color.value_or(scheme.onSurface)),
                1, false);
  BoxPtr chip = std::make_unique<PaddingBox>(QMarginsF(9, 5, 9, 5), std::move(row));
  chip = std::make_unique<DecoratedBox>(
      BoxDecoration{orSurface(scheme.surfaceContainerHighest, scheme), 0, 0, 7}, std::move(chip));
  return std::make_unique<AlignBox>(0, 0.5, std::move(chip));
}

}  // namespace

std::shared_ptr<CodeClipboard> CodeClipboard::system() {
  static const auto clipboard = std::make_shared<SystemClipboard>();
  return clipboard;
}

const CodeBlockPlatform& codeBlockPlatform() {
  return platformSlot();
}

// A null member falls back to the system one. tapCopy() calls the timers without a null check and
// relies on this. Since codeBlockPlatform() returns the slot itself, a change takes effect at the
// next tap.
void setCodeBlockPlatform(CodeBlockPlatform platform) {
  CodeBlockPlatform& slot = platformSlot();
  slot.clipboard = platform.clipboard ? std::move(platform.clipboard) : CodeClipboard::system();
  slot.timers = platform.timers ? std::move(platform.timers) : OneShotTimers::system();
}

CodeBlockTheme codeBlockThemeOf(const BuildContext& context) {
  const lumora::ColorScheme& scheme = context.theme().colorScheme;
  CodeBlockTheme t;
  t.background = orSurface(scheme.surfaceContainer, scheme);
  t.borderColor = lumora::kit::withOpacity(scheme.outlineVariant, 0.65).rgba();
  // Label text falls back to onSurface, not to the surface colour that orSurface() would give.
  t.headerLabelStyle.color =
      qAlpha(scheme.onSurfaceVariant) != 0 ? scheme.onSurfaceVariant : scheme.onSurface;
  t.headerLabelStyle.fontSize = 11;
  t.headerLabelStyle.fontWeight = 600;
  t.headerLabelStyle.letterSpacing = 0.35;
  return t;
}

// Takes the info string up to its first white space: "  Cpp title=x" gives "Cpp", from which the
// key is "cpp" and the chip reads "Cpp". A blank info string gives an empty word, hence no
// highlighting and the chip "Code".
QString codeLanguageWord(const QString& info) {
  const QString trimmed = info.trimmed();
  qsizetype end = 0;
  while (end < trimmed.size() && !trimmed[end].isSpace()) {
    ++end;
  }
  return trimmed.left(end);
}

QString codeLanguageKey(const QString& info) {
  return codeLanguageWord(info).toLower();
}

QString codeChipLabel(const QString& info) {
  const QString word = codeLanguageWord(info);
  return word.isEmpty() ? QStringLiteral("Code") : word;
}

// State

SpanPtr CodeBlockState::spans(const QString& code, const QString& key, bool dark,
                              const CodeHighlighter& highlighter) {
  // Holds one entry, replaced on each miss. The highlighter isn't compared, so a state must be
  // used with a single one, as codeBlockView() does; another would be handed the first one's
  // spans.
  if (cachedSpans_ && cachedCode_ == code && cachedKey_ == key && cachedDark_ == dark) {
    return cachedSpans_;
  }
  // Counts cache misses, including those where an empty key or missing highlighter means that
  // nothing is run.
  ++highlightRuns_;
  SpanPtr spans;
  if (!key.isEmpty() && highlighter) {
    try {
      spans = highlighter(code, key, dark);
    } catch (...) {
      spans = nullptr;  // a failing highlighter gives plain code
    }
  }
  // Reached with no spans for an empty key, a missing highlighter, a null result or an exception.
  // The plain span is cached too, so a failing highlighter isn't tried again until the code, key
  // or brightness changes.
  if (!spans) {
    spans = makeTextSpan(code);
  }
  cachedCode_ = code;
  cachedKey_ = key;
  cachedDark_ = dark;
  cachedSpans_ = spans;
  return spans;
}

void CodeBlockState::tapCopy(const QString& code) {
  // Taps count only when idle: one made while the check is on show neither copies again nor
  // extends the two seconds.
  if (copy_ != Copy::idle) {
    return;
  }
  // Set before the clipboard is touched, so a tap that arrives during that call is dropped.
  copy_ = Copy::copying;
  const CodeBlockPlatform& platform = codeBlockPlatform();
  const bool ok = platform.clipboard && platform.clipboard->setText(code);
  if (!ok) {
    // Back to idle at once, so the user can try again; the button never shows the check.
    copy_ = Copy::idle;
    changed();
    return;
  }
  copy_ = Copy::copied;
  changed();
  // The state owns the handle: the timer ends with it.
  timer_ = platform.timers->start(kCopiedMilliseconds, [this] {
    copy_ = Copy::idle;
    timer_.reset();
    changed();
  });
}

void CodeBlockState::changed() {
  // With no box on show the state still runs its course; a button built meanwhile reads the status
  // in its constructor.
  if (shown_ != nullptr) {
    shown_->stateChanged();
  }
}

// Copy button

CopyButtonBox::CopyButtonBox(const BuildContext& context, const CodeBlockTheme& theme,
                             std::shared_ptr<CodeBlockState> state, QString code)
    : theme_(theme), state_(std::move(state)), code_(std::move(code)) {
  const lumora::ColorScheme& scheme = context.theme().colorScheme;
  fill_ = orSurface(scheme.surfaceContainerHighest, scheme);
  iconColor_ = orSurface(scheme.onSurfaceVariant, scheme);
  inkColor_ = scheme.onSurface;
  // Starts from the state's present status, so a button rebuilt just after a copy picks the check
  // icon, and the timer's later change fades it back.
  shownCopied_ = copied();
}

// Defined here, where QVariantAnimation is a complete type, as deleting the owned animation
// requires.
CopyButtonBox::~CopyButtonBox() = default;

bool CopyButtonBox::copied() const {
  return state_->copy() == CodeBlockState::Copy::copied;
}

QString CopyButtonBox::label() const {
  return copied() ? theme_.copiedLabel : theme_.copyLabel;
}

void CopyButtonBox::stateChanged() {
  // A failed copy ends up here: the status on show hasn't changed, so there is nothing to fade.
  if (copied() == shownCopied_) {
    markNeedsPaint();
    return;
  }
  shownCopied_ = copied();
  fade_ = 0;
  // Replacing the pointer destroys a fade still running, so two never write fade_ at once. The box
  // owns the animation, so the connection that captures this ends with the box.
  animation_ = std::make_unique<QVariantAnimation>();
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setDuration(kIconFadeMilliseconds);
  QObject::connect(animation_.get(), &QVariantAnimation::valueChanged, [this](const QVariant& v) {
    fade_ = v.toDouble();
    markNeedsPaint();
  });
  animation_->start();
  markNeedsPaint();
}

bool CopyButtonBox::tap(QPointF) {
  state_->tapCopy(code_);
  return true;
}

void CopyButtonBox::hover(QPointF) {
  if (!hovered_) {
    hovered_ = true;
    markNeedsPaint();
  }
}

void CopyButtonBox::exit() {
  if (hovered_ || pressed_) {
    // Both flags are cleared, otherwise the pressed tint would stay after the pointer has left.
    hovered_ = false;
    pressed_ = false;
    markNeedsPaint();
  }
}

bool CopyButtonBox::press(QPointF) {
  pressed_ = true;
  markNeedsPaint();
  return true;
}

void CopyButtonBox::release(QPointF local) {
  pressed_ = false;
  markNeedsPaint();
  // Copies only when let go inside the circle, so dragging off the button cancels the press.
  if (hitTestSelf(local)) {
    state_->tapCopy(code_);
  }
}

QSizeF CopyButtonBox::performLayout(const BoxConstraints& c) {
  return c.constrain({kSide, kSide});
}

// Tests against the circle that is painted, comparing squares to spare a root. A corner of the
// square lies about 0.71 kSide from the centre, beyond the radius of 0.5 kSide, so it misses.
bool CopyButtonBox::hitTestSelf(QPointF local) const {
  const QPointF d = local - bounds().center();
  return d.x() * d.x() + d.y() * d.y() <= (kSide / 2) * (kSide / 2);
}

void CopyButtonBox::paintSelf(PaintContext& context) {
  QPainter* p = context.painter;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setPen(Qt::NoPen);
  p->setBrush(QColor::fromRgba(fill_));
  p->drawEllipse(bounds());
  if (pressed_ || hovered_) {
    // Pressed wins over hovered: one tint is drawn, not both on top of each other.
    p->setBrush(lumora::kit::withOpacity(inkColor_, pressed_ ? 0.12 : 0.08));
    p->drawEllipse(bounds());
  }
  const double icon = 17;
  p->setFont(lumora::roundIconFont(icon));
  const auto drawIcon = [&](char16_t glyph, double opacity) {
    if (opacity <= 0) {
      return;
    }
    p->setOpacity(opacity);
    p->setPen(QColor::fromRgba(iconColor_));
    p->drawText(bounds(), Qt::AlignCenter, QString(QChar(glyph)));
  };
  // shownCopied_ already names the icon being faded in, so the other one is fading out. With fade_
  // at 0.25 the old icon is drawn at 0.75 and the new at 0.25; at 1 the old one is skipped.
  const char16_t now = shownCopied_ ? kCheckIcon : kCopyIcon;
  const char16_t before = shownCopied_ ? kCopyIcon : kCheckIcon;
  drawIcon(before, 1.0 - fade_);
  drawIcon(now, fade_);
  p->restore();
}

// Block

CodeBlockBox::CodeBlockBox(std::shared_ptr<CodeBlockState> state, QString code, QString language,
                           CopyButtonBox* button, BoxPtr child)
    : SingleChildBox(std::move(child)),
      state_(std::move(state)),
      code_(std::move(code)),
      language_(std::move(language)),
      button_(button) {
  // Makes this the box that the state reports to; button_ is a plain pointer into the child tree,
  // which this box owns, and is null when the theme has no copy button.
  state_->setShown(this);
}

CodeBlockBox::~CodeBlockBox() {
  // The state is shared and can outlive this box, so it must stop reporting here before the box is
  // gone.
  state_->setHidden(this);
}

void CodeBlockBox::stateChanged() {
  if (button_ != nullptr) {
    button_->stateChanged();
  }
}

View codeBlockView(const MarkdownRenderConfig& config, QString code, QString language,
                   CodeHighlighter highlighter) {
  // Made outside the lambda, once per view: inside it, each rebuild would highlight anew and
  // forget a copy just made.
  auto state = std::make_shared<CodeBlockState>();
  View view = [state, code, language, highlighter](const BuildContext& outer) -> BoxPtr {
    const BuildContext c = outer.withDefaultTextStyle(outer.defaultTextStyle().merge(
        SpanStyle::fromAppStyle(outer.theme().textTheme.bodyMedium)));
    const CodeBlockTheme theme = codeBlockThemeOf(c);
    auto column = std::make_unique<ColumnBox>(std::vector<BoxPtr>{}, CrossAlignment::stretch);
    CopyButtonBox* button = nullptr;
    if (theme.showHeader || theme.showCopyButton) {
      auto row = std::make_unique<RowBox>(CrossAlignment::center, true);
      if (theme.showHeader) {
        row->addChild(chipBox(c, theme, codeChipLabel(language)), 1, true);
      }
      if (theme.showHeader && theme.showCopyButton) {
        row->addChild(std::make_unique<SizedBox>(8, std::nullopt));
      } else if (theme.showCopyButton) {
        // An empty box stands in for the chip, added with the same arguments, so the button keeps
        // its place in the row.
        row->addChild(std::make_unique<SizedBox>(0, std::nullopt), 1, true);
      }
      if (theme.showCopyButton) {
        auto copy = std::make_unique<CopyButtonBox>(c, theme, state, code);
        // Taken before the move, which hands over ownership but leaves the object where it is, so
        // the pointer holds as long as the tree does.
        button = copy.get();
        row->addChild(std::move(copy));
      }
      column->addChild(std::make_unique<PaddingBox>(theme.headerPadding, std::move(row)));
    }
    // With highlighting off the key is empty, which spans() answers with plain text.
    const QString key = theme.highlight ? codeLanguageKey(language) : QString();
    const bool dark = c.theme().colorScheme.brightness == lumora::Brightness::dark;
    SpanStyle codeStyle;
    codeStyle.families = QStringList{QStringLiteral("packages/velmark/JetBrainsMono")};
    // The font family sits on this outer span and the scale goes to the paragraph, so neither is
    // part of the cached spans and a new text scale doesn't highlight again.
    const SpanPtr root = makeTextSpan({}, codeStyle, {state->spans(code, key, dark, highlighter)});
    BoxPtr text = std::make_unique<ParagraphBox>(c, root, c.textScale());
    // The padding is inside the scroller and moves along with the code.
    column->addChild(std::make_unique<HorizontalScrollBox>(
        std::make_unique<PaddingBox>(theme.codePadding, std::move(text))));
    BoxPtr box = std::make_unique<ClipBox>(theme.radius, std::move(column));
    // The decoration goes around the clip, so the border is painted outside it. A transparent
    // border colour gives width 0.
    box = std::make_unique<DecoratedBox>(
        BoxDecoration{theme.background, theme.borderColor,
                      qAlpha(theme.borderColor) != 0 ? theme.borderWidth : 0.0, theme.radius},
        std::move(box));
    return std::make_unique<CodeBlockBox>(state, code, language, button, std::move(box));
  };
  return scaleScopeFor(std::move(view), config.topLevelBlock);
}

namespace {

// The grammar files built into the application as resources.
class ResourceGrammarSource : public highlight::GrammarSource {
 public:
  std::optional<std::string> read(std::string_view file) const override {
    // Must come before the file is opened, as the resource paths may not be registered yet.
    initVelmarkGrammarResources();
    QFile in(QStringLiteral(":/velmark/grammars/") +
             QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())));
    if (!in.open(QIODevice::ReadOnly)) {
      return std::nullopt;
    }
    const QByteArray bytes = in.readAll();
    // The length is passed so that zero bytes survive; an empty file gives an empty string, while
    // one that can't be opened gives nullopt.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
};

}  // namespace

highlight::Highlighter& codeHighlighter() {
  static highlight::Highlighter highlighter(
      std::make_shared<highlight::GrammarRegistry>(std::make_shared<ResourceGrammarSource>()));
  return highlighter;
}

SpanPtr highlightedSpans(const QString& code, const highlight::HighlightResult& result,
                         const highlight::HighlightTheme& theme) {
  SpanList runs;
  QString pending;
  std::optional<SpanStyle> pendingStyle;
  // Ends the current run. Neighbouring tokens of equal style share one, which keeps the span count
  // down; pendingStyle starts empty, so the first text sets it.
  const auto flush = [&] {
    if (!pending.isEmpty()) {
      runs.push_back(makeTextSpan(pending, pendingStyle));
      pending.clear();
    }
  };
  const auto add = [&](QStringView text, const SpanStyle& style) {
    if (pendingStyle != style) {
      flush();
      pendingStyle = style;
    }
    pending += text;
  };
  SpanStyle plain;
  plain.color = theme.foreground;
  qsizetype lineStart = 0;
  for (std::size_t i = 0; i < result.lines.size(); ++i) {
    if (i > 0) {
      // Line feeds aren't in the tokens, so they are put back between lines, in the plain style,
      // and none after the last.
      add(u"\n", plain);
    }
    for (const highlight::Token& t : *result.lines[i]) {
      SpanStyle style = plain;
      // Scopes without a style stay plain, and a style overrides only the attributes it sets.
      if (const highlight::TokenStyle* s = theme.styleOf(t.scopes)) {
        if (s->color) {
          style.color = *s->color;
        }
        if (s->background) {
          style.backgroundColor = *s->background;
        }
        if (s->bold) {
          style.fontWeight = 700;
        }
        if (s->italic) {
          style.italic = true;
        }
        if (s->underline) {
          style.decoration = TextDecoration::underline;
        }
      }
      // Token offsets count from the start of their line. In "int x\ny" the second line starts at
      // 6, so its token 0 to 1 takes the "y" at 6. Text that no token covers would be left out.
      add(QStringView(code).mid(lineStart + t.start, t.end - t.start), style);
    }
    const qsizetype feed = code.indexOf(u'\n', lineStart);
    // The last line has no feed, so the start moves to the end of the code.
    lineStart = feed < 0 ? code.size() : feed + 1;
  }
  // The last run is still pending when the loop ends; without this it would be lost.
  flush();
  return makeTextSpan({}, std::nullopt, std::move(runs));
}

const CodeHighlighter& defaultCodeHighlighter() {
  static const CodeHighlighter highlighter = [](const QString& code, const QString& key,
                                                bool dark) -> SpanPtr {
    // QString is UTF-16 too, so the offsets in the result fit the original code unchanged.
    const std::u16string text = code.toStdU16String();
    const auto result = codeHighlighter().highlight(text, key.toStdString());
    // Null tells spans() to show the code plain.
    if (!result) {
      return nullptr;
    }
    return highlightedSpans(
        code, *result, dark ? highlight::darkHighlightTheme() : highlight::lightHighlightTheme());
  };
  return highlighter;
}

}  // namespace velmark
