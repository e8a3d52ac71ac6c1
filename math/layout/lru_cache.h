// A least-recently-used cache on an insertion-ordered map: a hit moves to the most recent
// place, a miss makes and inserts the entry and then drops the oldest entries beyond the
// capacity. Plain maps without locks (UI thread only).
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace karvex {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class InsertionOrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  Value* find(const Key& key) {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->second;
  }
  // Moves an entry to the newest place.
  void touch(const Key& key) {
    const auto it = index_.find(key);
    if (it != index_.end())
      entries_.splice(entries_.end(), entries_, it->second);
  }
  Value& insert(Key key, Value value) {
    erase(key);
    entries_.emplace_back(std::move(key), std::move(value));
    auto last = std::prev(entries_.end());
    index_.emplace(last->first, last);
    return last->second;
  }
  void erase(const Key& key) {
    const auto it = index_.find(key);
    if (it == index_.end())
      return;
    entries_.erase(it->second);
    index_.erase(it);
  }
  void removeOldest() {
    if (entries_.empty())
      return;
    index_.erase(entries_.front().first);
    entries_.pop_front();
  }
  std::size_t size() const { return entries_.size(); }
  const std::list<Entry>& entries() const { return entries_; }

 private:
  std::list<Entry> entries_;
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

// The cached value of the key; made by create on a miss. At most capacity entries remain.
template <typename Key, typename Value, typename Hash, typename Create>
Value& cacheGetOrCreate(InsertionOrderedMap<Key, Value, Hash>& map, const Key& key, Create&& create,
                        std::size_t capacity = 256) {
  if (map.find(key)) {
    map.touch(key);
    return *map.find(key);
  }
  map.insert(key, create());
  while (map.size() > capacity)
    map.removeOldest();
  return *map.find(key);
}

}  // namespace karvex
