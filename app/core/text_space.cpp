#include "app/core/text_space.h"

namespace lumora {

bool isPassageSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

QStringView trimPassageSpace(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isPassageSpace(text[begin].unicode())) {
    ++begin;
  }
  while (end > begin && isPassageSpace(text[end - 1].unicode())) {
    --end;
  }
  return text.mid(begin, end - begin);
}

}  // namespace lumora
