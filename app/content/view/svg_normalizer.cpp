/*
 * Rewrites SVG bytes so that SVG images embedded as data URIs become groups, and groups that only
 * scale text pass their factor on to the text's own numbers. normalizeSvgBytes decodes and parses
 * the bytes into a tree of SvgNode, inlines the images, folds the scales and writes the tree back;
 * input that needs no change or cannot be read comes back as it was. Parents own their children
 * and children point back, which the rewrites use to climb and replace. The result cache and image
 * counter last for the whole process and have no lock, so calls must not overlap.
 */
#include "app/content/view/svg_normalizer.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <list>

namespace velmark {

namespace {

// The normaliser's results for recent inputs, keyed by their bytes.
class NormalizedCache {
 public:
  // A changed document takes two entries, its own and one for its output, so 16 entries hold eight
  // such documents. The byte limit counts inputs and outputs together.
  static constexpr int kCapacity = 16;
  static constexpr qsizetype kMaxBytes = 32 * 1024 * 1024;

  // The output for bytes equal to these: none when unknown; a null array when unchanged.
  std::optional<QByteArray> find(const QByteArray& bytes) {
    const auto it = index_.find(bytes);
    if (it == index_.end()) {
      return std::nullopt;
    }
    // The list runs from least to most recently used. splice moves the hit to the back without
    // invalidating the iterators that index_ holds.
    entries_.splice(entries_.end(), entries_, it.value());
    return it.value()->output;
  }

  void insert(const QByteArray& bytes, const QByteArray& output) {
    entries_.push_back({bytes, output});
    index_.insert(bytes, std::prev(entries_.end()));
    total_ += bytes.size() + output.size();
    // The loop stops at one entry, so the newest stays even when it alone is over the byte limit.
    // A 17th small entry pushes out just the front one.
    while (entries_.size() > 1 &&
           (static_cast<int>(entries_.size()) > kCapacity || total_ > kMaxBytes)) {
      const Entry& oldest = entries_.front();
      total_ -= oldest.input.size() + oldest.output.size();
      // The key is removed while the entry still exists, as oldest refers into the list.
      index_.remove(oldest.input);
      entries_.pop_front();
    }
  }

 private:
  struct Entry {
    QByteArray input;
    QByteArray output;
  };
  std::list<Entry> entries_;
  QHash<QByteArray, std::list<Entry>::iterator> index_;
  qsizetype total_ = 0;
};

NormalizedCache& normalizedCache() {
  static auto* cache = new NormalizedCache;  // kept to the end of the process
  return *cache;
}

// Counts on across documents, so each inlined image gets an id prefix of its own.
int nextNestedImageSequence() {
  static int sequence = 0;
  return sequence++;
}

const QRegularExpression& scaleTransformPattern() {
  static const QRegularExpression re(QStringLiteral("^\\s*scale\\(\\s*([0-9.eE+-]+)\\s*\\)\\s*$"));
  return re;
}

// A minus sign starts a new number, so "10-5" gives 10 and -5. A number such as ".5" needs no
// leading digit.
const QRegularExpression& numberPattern() {
  static const QRegularExpression re(QStringLiteral("-?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?"));
  return re;
}

const QRegularExpression& listSeparatorPattern() {
  static const QRegularExpression re(QStringLiteral("[\\s,]+"));
  return re;
}

std::optional<double> readNumber(const QString& text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// A length: a trailing "px" deleted, then a real number.
std::optional<double> readLength(const SvgNode& node, const QString& name) {
  const QString* value = node.attribute(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  QString text = value->trimmed();
  // "24px" gives 24, while "50%" or "2em" fails in readNumber and leaves the caller to its
  // fallback.
  if (text.endsWith(QLatin1String("px"))) {
    text.chop(2);
  }
  return readNumber(text);
}

// Every number in the text multiplied by k; the text between numbers kept.
QString scaleNumbers(const QString& text, double k) {
  // With k at 0.5, "10, 20.5" becomes "5, 10.25". last marks the end of the previous match, and
  // the tail after the final one is added behind the loop.
  QString out;
  qsizetype last = 0;
  QRegularExpressionMatchIterator it = numberPattern().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    out += formatSvgNumber(m.captured().toDouble() * k);
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

// These elements draw no shape of their own. A rect or path in the group would change size if the
// group's scale were dropped.
bool isTextScaleContent(const QString& localName) {
  return localName == QLatin1String("text") || localName == QLatin1String("tspan") ||
         localName == QLatin1String("title") || localName == QLatin1String("desc") ||
         localName == QLatin1String("g");
}

// The nested root's size, viewBox and preserveAspectRatio are already worked into the transform of
// the group that replaces it, so they are not copied to that group. Besides the listed names,
// xmlns with any prefix is dropped.
bool isDroppedRootAttribute(const QString& name) {
  static const QSet<QString> names{
      QStringLiteral("width"), QStringLiteral("height"),      QStringLiteral("x"),
      QStringLiteral("y"),     QStringLiteral("viewBox"),     QStringLiteral("preserveAspectRatio"),
      QStringLiteral("role"),  QStringLiteral("version"),     QStringLiteral("id"),
      QStringLiteral("xmlns"), QStringLiteral("xmlns:xlink"), QStringLiteral("baseProfile")};
  if (names.contains(name)) {
    return true;
  }
  const qsizetype colon = name.indexOf(u':');
  return colon >= 1 && QStringView(name).left(colon) == QLatin1String("xmlns");
}

}  // namespace

// ---- The document model ----

SvgNode::~SvgNode() {
  // Takes the tree apart with a worklist. Letting each node destroy its children would recurse
  // once per level, and a deep document could use up the stack.
  std::vector<std::unique_ptr<SvgNode>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<SvgNode> node = std::move(pending.back());
    pending.pop_back();
    if (!node) {
      continue;  // moved away
    }
    for (auto& child : node->children) {
      pending.push_back(std::move(child));
    }
    // The node is left without children, so its own destructor at the end of this pass finds
    // nothing to do.
    node->children.clear();
  }
}

// "xlink:href" gives "href"; a name that begins with a colon is kept whole.
QString SvgNode::localName() const {
  const qsizetype colon = name.indexOf(u':');
  return colon >= 1 ? name.mid(colon + 1) : name;
}

// The pointer leads into the attribute list and is good only until an attribute is added or
// removed.
const QString* SvgNode::attribute(const QString& qualifiedName) const {
  for (const auto& [key, value] : attributes) {
    if (key == qualifiedName) {
      return &value;
    }
  }
  return nullptr;
}

void SvgNode::setAttribute(const QString& qualifiedName, const QString& value) {
  for (auto& [key, old] : attributes) {
    if (key == qualifiedName) {
      old = value;
      return;
    }
  }
  attributes.emplace_back(qualifiedName, value);
}

bool SvgNode::removeAttribute(const QString& qualifiedName) {
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    if (it->first == qualifiedName) {
      attributes.erase(it);
      return true;
    }
  }
  return false;
}

// The child must not be null. Nodes live on the heap, so the returned pointer stays good when the
// list grows or the child later moves to another parent.
SvgNode* SvgNode::addChild(std::unique_ptr<SvgNode> child) {
  child->parent = this;
  children.push_back(std::move(child));
  return children.back().get();
}

// Lists the elements below this node in document order, without the node itself. An explicit stack
// replaces recursion, and no child on the way may be null.
std::vector<SvgNode*> SvgNode::descendantElements() {
  std::vector<SvgNode*> out;
  std::vector<std::pair<SvgNode*, std::size_t>> stack{{this, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->children.size()) {
      stack.pop_back();
      continue;
    }
    // next is advanced before the push below, which can reallocate the stack and leave node and
    // next dangling.
    SvgNode* child = node->children[next++].get();
    if (child->kind == Kind::element) {
      out.push_back(child);
      stack.push_back({child, 0});
    }
  }
  return out;
}

SvgNode* SvgDocument::documentElement() const {
  if (!root) {
    return nullptr;
  }
  // Comments, a doctype or processing instructions can stand before the element, so the first
  // child need not be it.
  for (const auto& child : root->children) {
    if (child->kind == SvgNode::Kind::element) {
      return child.get();
    }
  }
  return nullptr;
}

std::optional<QString> decodeUtf8Strictly(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end an error instead of holding it for a next call.
  // The conversion runs on the assignment to QString, so hasError has to be read after it.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    return std::nullopt;
  }
  return text;
}

std::optional<SvgDocument> parseSvgDocument(const QString& text) {
  QXmlStreamReader reader(text);
  // With namespace processing off, names stay as written, an undeclared prefix is no error and
  // xmlns declarations arrive as ordinary attributes.
  reader.setNamespaceProcessing(false);
  SvgDocument document;
  document.root = std::make_unique<SvgNode>();
  SvgNode* current = document.root.get();
  // Appends a childless node to the current one. Only processing instructions pass a name, which
  // holds their target.
  auto leaf = [&](SvgNode::Kind kind, QString value, QString name = {}) {
    auto node = std::make_unique<SvgNode>();
    node->kind = kind;
    node->text = std::move(value);
    node->name = std::move(name);
    current->addChild(std::move(node));
  };
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartDocument:
        document.version = reader.documentVersion().toString();
        // An XML declaration must name a version, so an empty one means the source had no
        // declaration to write back.
        document.declaration = !document.version.isEmpty();
        document.encoding = reader.documentEncoding().toString();
        document.standalone = reader.isStandaloneDocument();
        break;
      case QXmlStreamReader::DTD:
        leaf(SvgNode::Kind::dtd, reader.text().toString());
        break;
      case QXmlStreamReader::StartElement: {
        auto node = std::make_unique<SvgNode>();
        node->name = reader.qualifiedName().toString();
        const QXmlStreamAttributes attributes = reader.attributes();
        node->attributes.reserve(static_cast<std::size_t>(attributes.size()));
        for (const QXmlStreamAttribute& a : attributes) {
          // Values filled in from the doctype are left out, so the tree holds just the attributes
          // written on the element.
          if (!a.isDefault()) {
            node->attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
          }
        }
        current = current->addChild(std::move(node));
        break;
      }
      case QXmlStreamReader::EndElement:
        // The reader reports an unmatched end tag as Invalid, so this does not climb above the
        // container node.
        current = current->parent;
        break;
      case QXmlStreamReader::Characters:
        leaf(reader.isCDATA() ? SvgNode::Kind::cdata : SvgNode::Kind::text,
             reader.text().toString());
        break;
      case QXmlStreamReader::Comment:
        leaf(SvgNode::Kind::comment, reader.text().toString());
        break;
      case QXmlStreamReader::ProcessingInstruction:
        leaf(SvgNode::Kind::processingInstruction, reader.processingInstructionData().toString(),
             reader.processingInstructionTarget().toString());
        break;
      case QXmlStreamReader::EntityReference:
        // An entity the reader cannot expand: not a document this model writes back.
        return std::nullopt;
      case QXmlStreamReader::Invalid:
        return std::nullopt;
      default:
        break;
    }
  }
  if (reader.hasError() || document.documentElement() == nullptr) {
    return std::nullopt;
  }
  return document;
}

QString writeSvgDocument(const SvgDocument& document) {
  QString out;
  QXmlStreamWriter writer(&out);
  // Added line breaks or indentation could show up inside text, so the only whitespace between
  // nodes is what the tree holds.
  writer.setAutoFormatting(false);
  if (document.declaration) {
    if (document.standalone) {
      writer.writeStartDocument(document.version, true);
    } else {
      writer.writeStartDocument(document.version);
    }
  }
  std::vector<std::pair<const SvgNode*, std::size_t>> stack{{document.root.get(), 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == node->children.size()) {
      // The container was never opened as an element, so it gets no end tag.
      if (node != document.root.get()) {
        writer.writeEndElement();
      }
      stack.pop_back();
      continue;
    }
    const SvgNode& child = *node->children[next++];
    switch (child.kind) {
      case SvgNode::Kind::element:
        writer.writeStartElement(child.name);
        for (const auto& [name, value] : child.attributes) {
          writer.writeAttribute(name, value);
        }
        stack.push_back({&child, 0});
        break;
      case SvgNode::Kind::text:
        writer.writeCharacters(child.text);
        break;
      case SvgNode::Kind::cdata:
        writer.writeCDATA(child.text);
        break;
      case SvgNode::Kind::comment:
        writer.writeComment(child.text);
        break;
      case SvgNode::Kind::processingInstruction:
        writer.writeProcessingInstruction(child.name, child.text);
        break;
      case SvgNode::Kind::dtd:
        writer.writeDTD(child.text);
        break;
    }
  }
  return out;
}

// ---- Numbers ----

QString formatSvgNumber(double value) {
  if (!std::isfinite(value)) {
    return QString::number(value);
  }
  // Keeps four decimals: a third gives "0.3333", 12.00001 gives "12", and -0.00001 rounds to minus
  // zero, which is reset below. The 'f' format keeps exponents out of the result.
  double rounded = std::round(value * 10000.0) / 10000.0;
  if (rounded == 0) {
    rounded = 0;  // no "-0"
  }
  if (rounded == std::trunc(rounded)) {
    return QString::number(rounded, 'f', 0);
  }
  return QString::number(rounded, 'f', QLocale::FloatingPointShortest);
}

// ---- The rewrites ----

bool normalizeSvgTextScale(SvgNode& root) {
  // Folds a group's scale into the texts below it: under scale(0.1), a text with x 100 and
  // font-size 120 ends up with 10 and 12 and the group loses its transform. The pass changes
  // attributes but moves no nodes, so the collected pointers stay good.
  std::vector<SvgNode*> groups;
  for (SvgNode* e : root.descendantElements()) {
    if (e->name == QLatin1String("g")) {
      groups.push_back(e);
    }
  }
  bool changed = false;
  for (SvgNode* group : groups) {
    const QString* transform = group->attribute(QStringLiteral("transform"));
    if (transform == nullptr) {
      continue;
    }
    const QRegularExpressionMatch m = scaleTransformPattern().match(*transform);
    if (!m.hasMatch()) {
      continue;
    }
    bool ok = false;
    const double k = m.captured(1).toDouble(&ok);
    // Zero, negative and NaN factors leave the group alone, as a font size cannot express mirrored
    // or vanished text.
    if (!ok || !(k > 0) || !std::isfinite(k)) {
      continue;
    }
    const std::vector<SvgNode*> below = group->descendantElements();
    bool hasText = false;
    bool allowed = true;
    for (const SvgNode* e : below) {
      const QString local = e->localName();
      if (local == QLatin1String("text")) {
        hasText = true;
      }
      // One element of another sort rules the whole group out. So does an inner group with its own
      // transform, because a translate(10) under scale(2) moves by 20 and would move by 10 once
      // the scale is gone. That inner group still gets its own turn in the outer loop.
      if (!isTextScaleContent(local) ||
          (local == QLatin1String("g") && e->attribute(QStringLiteral("transform")) != nullptr)) {
        allowed = false;
        break;
      }
    }
    if (!hasText || !allowed) {
      continue;
    }
    // Only lengths take the factor; a rotate list holds angles and keeps its values.
    static const QString kScaled[] = {QStringLiteral("x"), QStringLiteral("y"),
                                      QStringLiteral("dx"), QStringLiteral("dy"),
                                      QStringLiteral("textLength")};
    for (SvgNode* text : below) {
      if (text->localName() != QLatin1String("text")) {
        continue;
      }
      std::vector<SvgNode*> targets{text};
      for (SvgNode* e : text->descendantElements()) {
        if (e->name == QLatin1String("tspan")) {
          targets.push_back(e);
        }
      }
      for (SvgNode* target : targets) {
        for (auto& [name, value] : target->attributes) {
          for (const QString& scaled : kScaled) {
            if (name == scaled) {
              value = scaleNumbers(value, k);
              break;
            }
          }
        }
      }
      // Looks for the nearest font-size that is a plain number, from the text up through its
      // ancestors, and sets the scaled size on the text itself. The ancestor keeps its value, so
      // several texts can inherit from it without scaling it twice.
      for (const SvgNode* at = text;
           at != nullptr && at->kind == SvgNode::Kind::element && at->parent != nullptr;
           at = at->parent) {
        const QString* size = at->attribute(QStringLiteral("font-size"));
        if (size == nullptr) {
          continue;
        }
        if (const std::optional<double> n = readNumber(*size)) {
          text->setAttribute(QStringLiteral("font-size"), formatSvgNumber(*n * k));
          break;
        }
      }
    }
    group->removeAttribute(QStringLiteral("transform"));
    changed = true;
  }
  return changed;
}

// Ids are gathered from the whole tree before one is changed, so a reference standing ahead of its
// target is still recognised. References to ids outside this tree stay as they are.
void prefixSvgIds(SvgNode& element, const QString& prefix) {
  std::vector<SvgNode*> nodes{&element};
  const std::vector<SvgNode*> below = element.descendantElements();
  nodes.insert(nodes.end(), below.begin(), below.end());
  QSet<QString> ids;
  for (const SvgNode* node : nodes) {
    if (const QString* id = node->attribute(QStringLiteral("id"))) {
      ids.insert(*id);
    }
  }
  if (ids.isEmpty()) {
    return;
  }
  const QString url = QStringLiteral("url(#");
  for (SvgNode* node : nodes) {
    for (auto& [name, value] : node->attributes) {
      const qsizetype colon = name.indexOf(u':');
      const QStringView local = colon >= 1 ? QStringView(name).mid(colon + 1) : QStringView(name);
      if (local == QLatin1String("id") && ids.contains(value)) {
        value = prefix + value;
        continue;
      }
      if (value.contains(url)) {
        // With the prefix "p-" and the single id "a", "url(#a) url(#b)" becomes "url(#p-a)
        // url(#b)". Each round copies up to the start of a name and adds the prefix only when the
        // name is known.
        QString out;
        qsizetype from = 0;
        for (qsizetype at = value.indexOf(url); at >= 0; at = value.indexOf(url, from)) {
          const qsizetype nameStart = at + url.size();
          const qsizetype close = value.indexOf(u')', nameStart);
          out += QStringView(value).mid(from, nameStart - from);
          from = nameStart;
          if (close >= 0 && ids.contains(value.mid(nameStart, close - nameStart))) {
            out += prefix;
          }
        }
        out += QStringView(value).mid(from);
        value = out;
      }
      // A value that is a reference as a whole, as in href="#a".
      if (value.startsWith(u'#') && ids.contains(value.mid(1))) {
        value = u'#' + prefix + value.mid(1);
      }
    }
  }
}

bool inlineNestedSvgImages(SvgNode& element, int depth) {
  // Depth starts at 0, so images are unpacked four levels deep and those further in are kept as
  // images. This also bounds the recursion.
  if (depth > 3) {
    return false;
  }
  // The list is made before the tree changes, so images that arrive inside a replacement are not
  // visited here; the recursive call has dealt with them.
  std::vector<SvgNode*> images;
  for (SvgNode* e : element.descendantElements()) {
    if (e->localName() == QLatin1String("image")) {
      images.push_back(e);
    }
  }
  // Replaced images live until the walk ends: a later image may sit inside one.
  std::vector<std::unique_ptr<SvgNode>> replaced;
  bool changed = false;
  for (SvgNode* image : images) {
    // A plain href wins over xlink:href when both are present.
    const QString* reference = image->attribute(QStringLiteral("href"));
    if (reference == nullptr) {
      reference = image->attribute(QStringLiteral("xlink:href"));
    }
    if (reference == nullptr ||
        !reference->toLower().startsWith(QLatin1String("data:image/svg+xml"))) {
      continue;
    }
    const std::optional<QString> text = decodeSvgDataUri(*reference);
    if (!text) {
      continue;
    }
    std::optional<SvgDocument> nested = parseSvgDocument(*text);
    SvgNode* svg = nested ? nested->documentElement() : nullptr;
    if (svg == nullptr || svg->localName() != QLatin1String("svg")) {
      continue;
    }
    // Inner images come first, so their ids take this level's prefix as well: an inner "a" can
    // become "gm1-0-a" and then "gm0-1-gm1-0-a".
    inlineNestedSvgImages(*svg, depth + 1);
    const int sequence = nextNestedImageSequence();
    prefixSvgIds(*svg, QStringLiteral("gm%1-%2-").arg(depth).arg(sequence));

    const double x = readLength(*image, QStringLiteral("x")).value_or(0);
    const double y = readLength(*image, QStringLiteral("y")).value_or(0);
    // The image's own size wins over the nested root's. With neither, the size is 0 and the image
    // is left in place further down.
    const double w = readLength(*image, QStringLiteral("width"))
                         .value_or(readLength(*svg, QStringLiteral("width")).value_or(0));
    const double h = readLength(*image, QStringLiteral("height"))
                         .value_or(readLength(*svg, QStringLiteral("height")).value_or(0));
    double vx = 0, vy = 0, vw = 0, vh = 0;
    std::vector<double> box;
    if (const QString* viewBox = svg->attribute(QStringLiteral("viewBox"))) {
      // One unreadable piece discards the whole viewBox. Without exactly four numbers the nested
      // root's size stands in, and failing that the image's, which makes the scale 1.
      for (const QString& piece : viewBox->trimmed().split(listSeparatorPattern())) {
        if (const std::optional<double> n = readNumber(piece)) {
          box.push_back(*n);
        } else {
          box.clear();
          break;
        }
      }
    }
    if (box.size() == 4) {
      vx = box[0];
      vy = box[1];
      vw = box[2];
      vh = box[3];
    } else {
      vw = readLength(*svg, QStringLiteral("width")).value_or(w);
      vh = readLength(*svg, QStringLiteral("height")).value_or(h);
    }
    // Also guards the divisions below against a zero viewBox side.
    if (!(w > 0 && h > 0 && vw > 0 && vh > 0)) {
      continue;
    }
    const double sx = w / vw;
    const double sy = h / vh;
    const QString* aspect = image->attribute(QStringLiteral("preserveAspectRatio"));
    if (aspect == nullptr) {
      aspect = svg->attribute(QStringLiteral("preserveAspectRatio"));
    }
    QString transform;
    if (aspect != nullptr && aspect->trimmed() == QLatin1String("none")) {
      // Each axis has its own factor, and the shift puts the viewBox corner on the image's corner:
      // with x 10, vx 5 and sx 2 the shift is 0, and 5 * 2 lands on 10.
      transform = QStringLiteral("translate(%1 %2) scale(%3 %4)")
                      .arg(formatSvgNumber(x - vx * sx), formatSvgNumber(y - vy * sy),
                           formatSvgNumber(sx), formatSvgNumber(sy));
    } else {
      // The smaller factor fits both axes and the spare room is split evenly. A 50 by 50 viewBox
      // from 0 0 in a 100 by 50 image at 10 0 has sx 2 and sy 1, which gives translate(35 0)
      // scale(1).
      const double s = std::min(sx, sy);
      transform = QStringLiteral("translate(%1 %2) scale(%3)")
                      .arg(formatSvgNumber(x + (w - vw * s) / 2 - vx * s),
                           formatSvgNumber(y + (h - vh * s) / 2 - vy * s), formatSvgNumber(s));
    }
    auto group = std::make_unique<SvgNode>();
    group->name = QStringLiteral("g");
    // This has to be the first attribute, because a transform on the nested root is appended to
    // the front one below.
    group->attributes.emplace_back(QStringLiteral("transform"), transform);
    for (const auto& [name, value] : svg->attributes) {
      if (isDroppedRootAttribute(name)) {
        continue;
      }
      if (name == QLatin1String("transform")) {
        // The nested root's own transform applies inside the fitting one.
        group->attributes.front().second += u' ' + value;
        continue;
      }
      group->setAttribute(name, value);
    }
    if (const QString* opacity = image->attribute(QStringLiteral("opacity"))) {
      group->setAttribute(QStringLiteral("opacity"), *opacity);
    }
    for (auto& child : svg->children) {
      if (child->kind != SvgNode::Kind::element) {
        continue;
      }
      const QString local = child->localName();
      if (local == QLatin1String("title") || local == QLatin1String("desc") ||
          local == QLatin1String("metadata")) {
        continue;
      }
      // Moving a child leaves a null in svg->children. The nested document is not walked again,
      // and the node destructor skips nulls.
      group->addChild(std::move(child));
    }
    SvgNode* parent = image->parent;
    // The group takes over the image's own slot, which keeps the drawing order among the siblings.
    // addChild would append it at the end, so its parent is set by hand.
    for (auto& slot : parent->children) {
      if (slot.get() == image) {
        group->parent = parent;
        replaced.push_back(std::move(slot));
        slot = std::move(group);
        break;
      }
    }
    changed = true;
  }
  return changed;
}

std::optional<QString> decodeSvgDataUri(const QString& uri) {
  const qsizetype comma = uri.indexOf(u',');
  if (comma < 0) {
    return std::nullopt;
  }
  const QString header = uri.left(comma).toLower();
  const QString payload = uri.mid(comma + 1);
  if (header.endsWith(QLatin1String(";base64"))) {
    // The strict decoder would stop at whitespace, so it is removed first. Characters beyond ASCII
    // are refused because the cast keeps only the low byte, and U+0141 would pass as "A".
    QByteArray compact;
    compact.reserve(payload.size());
    for (const QChar c : payload) {
      if (!c.isSpace()) {
        if (c.unicode() > 0x7F) {
          return std::nullopt;
        }
        compact.append(static_cast<char>(c.unicode()));
      }
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
      return std::nullopt;
    }
    return decodeUtf8Strictly(*decoded);
  }
  // Percent escapes must each be followed by two hexadecimal digits.
  for (qsizetype i = 0; i < payload.size(); ++i) {
    if (payload[i] == u'%') {
      // A stray percent sign, as in width='100%', shows that the payload was not percent-encoded,
      // so it is returned untouched.
      if (i + 2 >= payload.size() || !isxdigit(payload[i + 1].toLatin1()) ||
          !isxdigit(payload[i + 2].toLatin1())) {
        return payload;
      }
      i += 2;
    }
  }
  // Going through UTF-8 bytes lets escaped and plain characters be decoded together. If the
  // resulting bytes are not valid UTF-8, the raw payload is returned.
  const std::optional<QString> text =
      decodeUtf8Strictly(QByteArray::fromPercentEncoding(payload.toUtf8()));
  return text ? *text : payload;
}

QByteArray normalizeSvgBytes(const QByteArray& bytes) {
  NormalizedCache& cache = normalizedCache();
  if (const std::optional<QByteArray> known = cache.find(bytes)) {
    return known->isNull() ? bytes : *known;
  }
  QByteArray output;  // null: unchanged
  const std::optional<QString> text = decodeUtf8Strictly(bytes);
  if (text) {
    // Substring tests come first, so a document with neither feature is never parsed.
    const bool nested = text->contains(QLatin1String("image/svg+xml"));
    const bool scaledText =
        text->contains(QLatin1String("scale(")) && text->contains(QLatin1String("<text"));
    if (nested || scaledText) {
      if (std::optional<SvgDocument> document = parseSvgDocument(*text)) {
        bool changed = false;
        if (nested) {
          changed = inlineNestedSvgImages(*document->root, 0);
        }
        // This runs for nested images too, since a base64 payload hides its texts and scales from
        // the tests above. The call stands left of || so that an earlier change does not skip it.
        changed = normalizeSvgTextScale(*document->root) || changed;
        if (changed) {
          output = writeSvgDocument(*document).toUtf8();
        }
      }
    }
  }
  // Input that could not be decoded or parsed is stored as unchanged too, so it is not tried again
  // while its entry lasts.
  cache.insert(bytes, output);
  if (!output.isNull()) {
    // A normalised text is taken as it is when it comes back.
    cache.insert(output, QByteArray());
  }
  return output.isNull() ? bytes : output;
}

}  // namespace velmark
