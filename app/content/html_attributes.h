// The attributes of an HTML tag or element: (name, value) pairs in the order written, each
// name once, looked up by a scan (tags carry a few).
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmark {

template <class Allocator = std::allocator<std::pair<std::u16string, std::u16string>>>
class MdBasicHtmlAttributes {
 public:
  using value_type = std::pair<std::u16string, std::u16string>;
  using const_iterator = typename std::vector<value_type, Allocator>::const_iterator;
  using iterator = const_iterator;

  MdBasicHtmlAttributes() = default;
  // A copy at its size, whatever the other's allocator.
  template <class Other>
  explicit MdBasicHtmlAttributes(const MdBasicHtmlAttributes<Other>& other)
      : entries_(other.begin(), other.end()) {}

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // The attribute named `name`, or end().
  const_iterator find(std::u16string_view name) const {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == name)
        return it;
    }
    return entries_.end();
  }
  std::size_t count(std::u16string_view name) const { return find(name) == end() ? 0 : 1; }
  const std::u16string& at(std::u16string_view name) const {
    const auto it = find(name);
    if (it == end())
      throw std::out_of_range("velmark: no such HTML attribute");
    return it->second;
  }

  // Appends an attribute unless one of that name is there already; whether it did.
  bool add(std::u16string name, std::u16string value) {
    if (find(name) != end())
      return false;
    entries_.emplace_back(std::move(name), std::move(value));
    return true;
  }
  // Appends an attribute whose name is not there yet.
  void addNew(std::u16string name, std::u16string value) {
    entries_.emplace_back(std::move(name), std::move(value));
  }
  void reserve(std::size_t n) { entries_.reserve(n); }

  bool operator==(const MdBasicHtmlAttributes&) const = default;

 private:
  std::vector<value_type, Allocator> entries_;
};

}  // namespace velmark
