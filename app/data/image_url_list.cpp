/*
 * Collects image addresses from a JSON value or a text into a list without repeats, in the order
 * first seen. Text is tried as a JSON list, then as comma-separated addresses, then as one
 * address. Whichever form applies, the pieces pass through the same cleaning step, which may drop
 * them.
 */
#include "app/data/image_url_list.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include "app/core/bounded_json.h"
#include "app/core/text_space.h"

namespace lumora {
namespace {

QStringView trimmedView(QStringView text) {
  return trimPassageSpace(text);
}

// The adding step of the image reader.
void addImageCandidate(std::vector<QString>& list, QStringView raw) {
  QStringView text = trimmedView(raw);
  if (text.isEmpty() || text == u"[]" || text == u"null") {
    return;
  }
  auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
  while (!text.isEmpty() && isQuote(text.front())) {
    text = text.mid(1);
  }
  while (!text.isEmpty() && isQuote(text.back())) {
    text.chop(1);
  }
  text = trimmedView(text);
  if (text.isEmpty()) {
    return;
  }
  const QString value = text.toString();
  if (std::find(list.begin(), list.end(), value) == list.end()) {
    list.push_back(value);
  }
}

// A comma followed, after white space, by an address scheme or a slash.
const QRegularExpression& addressComma() {
  static const QRegularExpression pattern(QStringLiteral(
      "[\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
      "\\x{3000}\\x{FEFF}]*,[\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}"
      "\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]*(?=https?://|/)"));
  return pattern;
}

}  // namespace

std::vector<QString> parseImageUrlText(const QString& raw) {
  std::vector<QString> list;
  const QStringView text = trimmedView(raw);
  if (text.isEmpty() || text == u"[]" || text == u"null") {
    return list;
  }
  // Text in brackets that does not decode as JSON is not rejected but goes on to the comma and
  // single-address steps. A decoded list is final, even when it yields nothing.
  if (text.startsWith(u'[') && text.endsWith(u']')) {
    const QuestionJson decoded = parseBoundedJson<QuestionJson>(text.toUtf8().toStdString());
    if (!decoded.is_discarded() && decoded.is_array()) {
      for (const QuestionJson& element : decoded) {
        if (!element.is_null()) {
          addImageCandidate(list, jsonTextForm(element));
        }
      }
      return list;
    }
  }
  if (text.contains(u',')) {
    const QString whole = text.toString();
    QStringList parts = whole.split(addressComma());
    // No comma stood before a scheme or slash, so plain names such as "a.png,b.png" are split at
    // each comma.
    if (parts.size() < 2) {
      parts = whole.split(QLatin1Char(','));
    }
    for (const QString& part : parts) {
      addImageCandidate(list, part);
    }
    return list;
  }
  addImageCandidate(list, text);
  return list;
}

std::vector<QString> parseImageUrlList(const QuestionJson& value) {
  if (value.is_null()) {
    return {};
  }
  // Elements of a real list are taken whole; commas inside them do not split.
  if (value.is_array()) {
    std::vector<QString> list;
    for (const QuestionJson& element : value) {
      if (!element.is_null()) {
        addImageCandidate(list, jsonTextForm(element));
      }
    }
    return list;
  }
  return parseImageUrlText(jsonTextForm(value));
}

}  // namespace lumora
