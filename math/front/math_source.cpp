#include "math/front/math_source.h"

#include <algorithm>

namespace karvex {

MathSource normalizeMathSource(const std::u16string& text) {
  MathSource source;
  source.givenText = text;
  std::u16string lineFeeds;
  if (std::find(text.begin(), text.end(), u'\r') == text.end()) {
    lineFeeds = text;
  } else {
    lineFeeds.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != u'\r') {
        lineFeeds.push_back(text[i]);
        continue;
      }
      lineFeeds.push_back(u'\n');
      if (i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
        source.lineEndingMap.emplace_back(static_cast<int>(lineFeeds.size()),
                                          static_cast<int>(i + 1));
      }
    }
  }
  NormalizedText nfc = normalizeSourceText(lineFeeds);
  source.normalizedText = std::move(nfc.text);
  source.nfcMap = std::move(nfc.map);
  return source;
}

}  // namespace karvex
