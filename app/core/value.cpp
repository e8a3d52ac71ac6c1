#include "app/core/value.h"

namespace lumora::detail {

std::string_view enumeratorName(std::string_view list, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) {
      return {};
    }
    start = comma + 1;
  }
  std::size_t end = list.find(',', start);
  if (end == std::string_view::npos) {
    end = list.size();
  }
  std::string_view item = list.substr(start, end - start);
  while (!item.empty() && (item.front() == ' ' || item.front() == '\n')) {
    item.remove_prefix(1);
  }
  const std::size_t eq = item.find('=');
  if (eq != std::string_view::npos) {
    item = item.substr(0, eq);
  }
  while (!item.empty() && (item.back() == ' ' || item.back() == '\n')) {
    item.remove_suffix(1);
  }
  return item;
}

}  // namespace lumora::detail
