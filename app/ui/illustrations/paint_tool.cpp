/*
 * Draws one named illustration into a PNG, or prints the measures of the brand lockup, from
 * command-line arguments. The entry function picks between the two; for a picture, the builder
 * table maps the painter's name to a function that creates the painter and takes its settings out
 * of a parameter bag. Whatever the builder leaves in the bag is rejected before any drawing
 * starts. Bad arguments are thrown from any depth and turned into a message and exit code 2 in one
 * place, while a failed write is reported separately.
 */
#include "app/ui/illustrations/paint_tool.h"

#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "app/ui/brand_views.h"
#include "app/ui/illustrations/brand_mark_painters.h"
#include "app/ui/illustrations/illustration_painters.h"
#include "app/ui/illustrations/whats_new_slide_painter.h"

namespace lumora {

namespace {

// Bounds the memory one picture can ask for: at 4 bytes a pixel, 8192 by 8192 already takes 256
// MiB.
constexpr int kMaxSide = 8192;

// Carries the text for the user from wherever an argument is refused up to the catch in
// runPaintTool, so the helpers need no error returns.
struct UsageError {
  QString message;
};

// The parameters given on the command line; reading one removes it, so that what is left
// over at the end is unknown.
class Params {
 public:
  Params(QString painter, QMap<QString, QString> values)
      : painter_(std::move(painter)), values_(std::move(values)) {}

  double real(const QString& name, double fallback = 0) {
    const std::optional<QString> text = take(name);
    if (!text) {
      return fallback;
    }
    bool ok = false;
    const double v = text->toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
      throw bad(name, *text, QStringLiteral("a number"));
    }
    return v;
  }

  // Only the texts 0 and 1 are accepted, so "true" is a usage error. An absent flag gets index 0
  // and therefore reads as false.
  bool flag(const QString& name) {
    return choice(name, {QStringLiteral("0"), QStringLiteral("1")}) == 1;
  }

  // Absent gives 0, which as a QRgb is fully transparent. For example "#80FF0000" is red at alpha
  // 0x80.
  QRgb colour(const QString& name) {
    const std::optional<QString> text = take(name);
    if (!text) {
      return 0;
    }
    // Exactly eight digits are required, so the captured text always fits 32 bits and the
    // conversion below needs no success check. A six-digit colour without alpha is refused.
    static const QRegularExpression hex(QStringLiteral("^(?:0[xX]|#)?([0-9A-Fa-f]{8})$"));
    const QRegularExpressionMatch m = hex.match(*text);
    if (!m.hasMatch()) {
      throw bad(name, *text, QStringLiteral("a colour as AARRGGBB hex"));
    }
    return QRgb(m.captured(1).toUInt(nullptr, 16));
  }

  // The index of the value among `names`; 0 when absent.
  int choice(const QString& name, const QStringList& names) {
    const std::optional<QString> text = take(name);
    if (!text) {
      return 0;
    }
    // The match is exact and case-sensitive. The first name also has index 0, so callers cannot
    // tell it from an absent parameter unless they put a name such as "none" in front.
    const int index = int(names.indexOf(*text));
    if (index < 0) {
      throw bad(name, *text, names.join(u'|'));
    }
    return index;
  }

  // Call this only after the builder has run; before that, known parameters would still be in the
  // map and be reported as unknown. With several left over, the one that sorts first is named.
  void expectNoMore() const {
    if (!values_.isEmpty()) {
      throw UsageError{
          QStringLiteral("unknown parameter \"%1\" for %2").arg(values_.firstKey(), painter_)};
    }
  }

 private:
  std::optional<QString> take(const QString& name) {
    const auto it = values_.find(name);
    if (it == values_.end()) {
      return std::nullopt;
    }
    // The value is copied out before the erase, which invalidates the iterator.
    QString v = it.value();
    values_.erase(it);
    return v;
  }

  // Only builds the error; the caller throws it. Passing the texts to one arg() call replaces them
  // in a single pass, so a "%1" typed by the user is not expanded again.
  UsageError bad(const QString& name, const QString& value, const QString& expected) const {
    return UsageError{QStringLiteral("bad value \"%1\" for %2 of %3 (expected %4)")
                          .arg(value, name, painter_, expected)};
  }

  QString painter_;
  QMap<QString, QString> values_;
};

// Maps a parameter's text to an enum value through a list of pairs. The names are collected in
// list order, so the index from choice() fits the pairs too. The list must not be empty, and its
// first pair is what an absent parameter selects: reordering the pairs changes that default.
template <class E>
E pick(Params& params, const QString& name,
       std::initializer_list<std::pair<const char*, E>> items) {
  QStringList names;
  for (const auto& item : items) {
    names.append(QString::fromLatin1(item.first));
  }
  return std::data(items)[params.choice(name, names)].second;
}

using PainterBuilder = std::function<std::unique_ptr<IllustrationPainter>(Params&)>;

// The table is built on the first call and then shared, which is why iterators from separate calls
// can be compared in paintOne. QMap keeps its keys sorted, so usage() lists the painters
// alphabetically.
const QMap<QString, PainterBuilder>& builders() {
  static const QMap<QString, PainterBuilder> table{
      {QStringLiteral("brand-mark"),
       [](Params& in) {
         auto p = std::make_unique<BrandMarkPainter>();
         p->kind = pick<TaviskoBrandKind>(
             in, QStringLiteral("kind"),
             {{"lumora", TaviskoBrandKind::lumora}, {"tavisko", TaviskoBrandKind::tavisko}});
         const auto surface = pick<TaviskoSurfaceMode>(in, QStringLiteral("surface"),
                                                       {{"brand", TaviskoSurfaceMode::brand},
                                                        {"dark", TaviskoSurfaceMode::dark},
                                                        {"light", TaviskoSurfaceMode::light},
                                                        {"mono", TaviskoSurfaceMode::mono}});
         // The colours depend on the kind, so the kind has to be read first. The surface itself is
         // not stored on the painter.
         p->colors = BrandMarkColors::of(p->kind, surface);
         p->tilt = in.real(QStringLiteral("tilt"));
         return p;
       }},
      {QStringLiteral("loading-mark"),
       [](Params& in) {
         auto p = std::make_unique<LoadingMarkPainter>();
         p->value = in.real(QStringLiteral("value"));
         p->dark = in.flag(QStringLiteral("dark"));
         p->reducedMotion = in.flag(QStringLiteral("reduced"));
         return p;
       }},
      {QStringLiteral("companion"),
       [](Params& in) {
         auto p = std::make_unique<CompanionAvatarPainter>();
         p->expression = pick<YennaExpression>(in, QStringLiteral("expression"),
                                               {{"happy", YennaExpression::happy},
                                                {"inquisitive", YennaExpression::inquisitive},
                                                {"neutral", YennaExpression::neutral},
                                                {"sleepy", YennaExpression::sleepy}});
         p->action = pick<YennaAction>(in, QStringLiteral("action"),
                                       {{"none", YennaAction::none},
                                        {"think", YennaAction::think},
                                        {"celebrate", YennaAction::celebrate},
                                        {"focusQuestion", YennaAction::focusQuestion},
                                        {"openTutor", YennaAction::openTutor},
                                        {"rest", YennaAction::rest}});
         p->speaking = in.flag(QStringLiteral("speaking"));
         p->t = in.real(QStringLiteral("t"));
         p->reducedMotion = in.flag(QStringLiteral("reduced"));
         return p;
       }},
      {QStringLiteral("yenna-glyph"),
       [](Params& in) {
         auto p = std::make_unique<YennaGlyphPainter>();
         p->dark = in.flag(QStringLiteral("dark"));
         return p;
       }},
      {QStringLiteral("nudge-tail"),
       [](Params& in) {
         auto p = std::make_unique<NudgeTailPainter>();
         p->fill = in.colour(QStringLiteral("fill"));
         p->border = in.colour(QStringLiteral("border"));
         p->pointsToEnd = in.flag(QStringLiteral("end"));
         return p;
       }},
      {QStringLiteral("whats-new"),
       [](Params& in) {
         auto p = std::make_unique<WhatsNewSlidePainter>();
         const std::initializer_list<std::pair<const char*, WhatsNewSlideKind>> kinds{
             {"essayInput", WhatsNewSlideKind::essayInput},
             {"rubricGrading", WhatsNewSlideKind::rubricGrading},
             {"modelAnswer", WhatsNewSlideKind::modelAnswer}};
         p->kind = pick<WhatsNewSlideKind>(in, QStringLiteral("kind"), kinds);
         const int previous =
             in.choice(QStringLiteral("previous"),
                       {QStringLiteral("none"), QStringLiteral("essayInput"),
                        QStringLiteral("rubricGrading"), QStringLiteral("modelAnswer")});
         // The list for "previous" is the pairs above with "none" in front, in the same order, so
         // its index is one higher: rubricGrading gives 2 and picks kinds[1]. Without the
         // parameter the optional stays empty.
         if (previous > 0) {
           p->previous = std::data(kinds)[previous - 1].second;
         }
         // The fallback of 1 here and for the entrance makes a slide without these parameters
         // appear settled; an entrance of 0 would leave only the backdrop.
         p->transition = in.real(QStringLiteral("transition"), 1);
         p->phase = in.real(QStringLiteral("phase"));
         p->entrance = in.real(QStringLiteral("entrance"), 1);
         return p;
       }},
      {QStringLiteral("dot-grid"),
       [](Params& in) {
         auto p = std::make_unique<DotGridPainter>();
         p->dot = in.colour(QStringLiteral("dot"));
         p->corner = in.colour(QStringLiteral("corner"));
         return p;
       }},
  };
  return table;
}

QString usage() {
  return QStringLiteral(
             "usage: lumora-paint <painter> <width>x<height> <out.png> [name=value ...]\n"
             "       lumora-paint lockup-metrics <height>\n"
             "painters: %1")
      .arg(builders().keys().join(QStringLiteral(", ")));
}

int lockupMetrics(const QStringList& args, QTextStream& out) {
  // The command word is still in the list, so two entries mean the word and one height.
  if (args.size() != 2) {
    throw UsageError{usage()};
  }
  bool ok = false;
  const double h = args[1].toDouble(&ok);
  if (!ok || !std::isfinite(h) || h <= 0) {
    throw UsageError{QStringLiteral("bad height \"%1\" (expected a positive number)").arg(args[1])};
  }
  out << BrandLockupMetrics::of(h).describe() << '\n';
  return 0;
}

QSize parseSize(const QString& text) {
  // At most five digits keep toInt from overflowing: 99999 converts and is then refused by the
  // limit. Text that does not match counts as 0 by 0 and ends in the same error.
  static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
  const QRegularExpressionMatch m = form.match(text);
  const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
  const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
    throw UsageError{QStringLiteral("bad size \"%1\" (expected <width>x<height>, 1 to %2 each)")
                         .arg(text)
                         .arg(kMaxSide)};
  }
  return QSize(w, h);
}

int paintOne(const QStringList& args, QTextStream& err) {
  if (args.size() < 3) {
    throw UsageError{usage()};
  }
  const auto builder = builders().constFind(args[0]);
  if (builder == builders().constEnd()) {
    throw UsageError{QStringLiteral("unknown painter \"%1\"\n%2").arg(args[0], usage())};
  }
  const QSize size = parseSize(args[1]);
  QMap<QString, QString> values;
  // The first three arguments are the painter, the size and the output path.
  for (qsizetype i = 3; i < args.size(); ++i) {
    const qsizetype eq = args[i].indexOf(u'=');
    // This catches both a missing "=" (-1) and an empty name (0). Only the first "=" splits, so
    // a=b=c gives the value "b=c". If a name is repeated, the last value wins.
    if (eq <= 0) {
      throw UsageError{QStringLiteral("bad parameter \"%1\" (expected name=value)").arg(args[i])};
    }
    values.insert(args[i].left(eq), args[i].mid(eq + 1));
  }
  Params params(args[0], std::move(values));
  const std::unique_ptr<IllustrationPainter> painter = (*builder)(params);
  params.expectNoMore();

  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so it must be cleared before painting.
  image.fill(Qt::transparent);
  {
    // The inner scope ends the QPainter before the image is saved.
    QPainter p(&image);
    painter->paint(p, QSizeF(size));
  }
  // The format is given explicitly, so the file is a PNG whatever its extension.
  if (!image.save(args[2], "PNG")) {
    err << "lumora-paint: cannot write " << args[2] << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int runPaintTool(const QStringList& args, QTextStream& out, QTextStream& err) {
  try {
    if (args.isEmpty()) {
      throw UsageError{usage()};
    }
    // Checked before the painter lookup because this word is not in the builder table.
    if (args[0] == QLatin1String("lockup-metrics")) {
      return lockupMetrics(args, out);
    }
    return paintOne(args, err);
  } catch (const UsageError& e) {
    err << "lumora-paint: " << e.message << '\n';
    return 2;
  }
}

}  // namespace lumora
