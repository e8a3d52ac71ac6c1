/*
 * Turns SQL values into text, encodes UTF-16 as UTF-8 and finds a row's value by column label.
 * formatReal() supplies the text form of reals, while appendUtf8() writes straight into the
 * caller's buffer, which must already have three bytes of room per UTF-16 unit.
 */
#include "app/data/sql_value.h"

#include <charconv>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora {

QString SqlValue::toString() const {
  if (isNull()) {
    return QStringLiteral("null");
  }
  if (isInteger()) {
    return QString::number(integer());
  }
  if (isReal()) {
    return formatReal(real());
  }
  return text();
}

QString formatReal(double value) {
  if (std::isnan(value)) {
    return QStringLiteral("NaN");
  }
  if (std::isinf(value)) {
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  }
  char buffer[64];
  const double magnitude = std::fabs(value);
  // Plain digits serve from 0.000001 up to but not including 1e21, with ".0" added to whole
  // numbers: 3 gives "3.0", while 1e21 gives "1e+21".
  const bool fixed = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21);
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value,
                    fixed ? std::chars_format::fixed : std::chars_format::scientific);
  QString text = QString::fromLatin1(buffer, result.ptr - buffer);
  if (fixed && !text.contains(QLatin1Char('.'))) {
    text += QStringLiteral(".0");
  }
  return text;
}

char* appendUtf8(QStringView text, char* out) {
  const char16_t* p = text.utf16();
  const char16_t* const end = p + text.size();
  while (p < end) {
#if defined(__SSE2__)
    // Eight ASCII units at a time.
    const __m128i high = _mm_set1_epi16(std::int16_t(0xFF80));
    while (end - p >= 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // A unit is ASCII when no bit from 0x80 up is set; all sixteen mask bits must agree before
      // eight units are packed into eight bytes.
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128())) !=
          0xFFFF) {
        break;
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
      p += 8;
      out += 8;
    }
    if (p == end) {
      break;
    }
#endif
    const char16_t u = *p++;
    if (u < 0x80) {
      *out++ = char(u);
    } else if (u < 0x800) {
      *out++ = char(0xC0 | (u >> 6));
      *out++ = char(0x80 | (u & 0x3F));
    } else if (u < 0xD800 || u > 0xDFFF) {
      *out++ = char(0xE0 | (u >> 12));
      *out++ = char(0x80 | ((u >> 6) & 0x3F));
      *out++ = char(0x80 | (u & 0x3F));
    } else if (u < 0xDC00 && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as four bytes. Half a
      // pair on its own becomes '?'.
      const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
      *out++ = char(0xF0 | (c >> 18));
      *out++ = char(0x80 | ((c >> 12) & 0x3F));
      *out++ = char(0x80 | ((c >> 6) & 0x3F));
      *out++ = char(0x80 | (c & 0x3F));
    } else {
      *out++ = '?';
    }
  }
  return out;
}

const SqlValue* SqlRow::find(const QString& label) const {
  // The first match wins when labels repeat; the pointer refers into the row and must not outlive
  // it.
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if ((*labels_)[i] == label) {
      return &values_[i];
    }
  }
  return nullptr;
}

}  // namespace lumora
