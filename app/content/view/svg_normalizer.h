// The SVG normaliser: before an SVG is drawn, text inside a group whose transform is one
// uniform scale gets the scale folded into its coordinates and font size, and each image
// that embeds a further SVG as a data URI is replaced by a group holding that drawing, its
// ids made unique. Everything else is left alone; an unchanged result, and any failure, give
// the input buffer itself.
//
// A small document model over QXmlStreamReader (namespace processing off, so names are
// kept as written, and attributes keep their order), written back with QXmlStreamWriter.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velmark {

struct SvgNode {
  enum class Kind { element, text, cdata, comment, processingInstruction, dtd };
  Kind kind = Kind::element;
  QString name;  // qualified name of an element, target of a processing instruction
  std::vector<std::pair<QString, QString>> attributes;  // in the order written
  std::vector<std::unique_ptr<SvgNode>> children;
  QString text;  // text, comment, data of a processing instruction, DTD text
  SvgNode* parent = nullptr;

  SvgNode() = default;
  // Frees the subtree without recursion (documents can nest deeply).
  ~SvgNode();
  SvgNode(const SvgNode&) = delete;
  SvgNode& operator=(const SvgNode&) = delete;

  // The part after the first colon, unless the colon comes first.
  QString localName() const;
  const QString* attribute(const QString& qualifiedName) const;
  void setAttribute(const QString& qualifiedName, const QString& value);
  bool removeAttribute(const QString& qualifiedName);
  SvgNode* addChild(std::unique_ptr<SvgNode> child);
  // Every element below this one, in document order.
  std::vector<SvgNode*> descendantElements();
};

struct SvgDocument {
  std::unique_ptr<SvgNode> root;  // holds the top-level nodes
  bool declaration = false;       // the text began with an XML declaration
  QString version;
  QString encoding;
  bool standalone = false;

  // The document element, or null.
  SvgNode* documentElement() const;
};

// Parses well-formed XML; none on any error.
std::optional<SvgDocument> parseSvgDocument(const QString& text);
QString writeSvgDocument(const SvgDocument& document);
// Strict UTF-8: none for malformed input.
std::optional<QString> decodeUtf8Strictly(const QByteArray& bytes);

// Rounded to 4 decimals; whole numbers without a decimal point, others in their shortest
// decimal form.
QString formatSvgNumber(double value);

QByteArray normalizeSvgBytes(const QByteArray& bytes);
bool normalizeSvgTextScale(SvgNode& root);
bool inlineNestedSvgImages(SvgNode& element, int depth);
void prefixSvgIds(SvgNode& element, const QString& prefix);
// The SVG text of a data URI; none when it cannot be decoded.
std::optional<QString> decodeSvgDataUri(const QString& uri);

}  // namespace velmark
