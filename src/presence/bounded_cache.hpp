#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zm::presence {

// A small memo shared by every scanning thread. It is bounded by emptying it when an insert
// finds it full, which costs one round of recomputation and needs no bookkeeping per hit. The
// lock is held only to look up and to store, never while a value is computed, so two threads
// may compute one value and the later store wins.
template <class V>
class BoundedCache {
public:
    explicit BoundedCache(std::size_t capacity) : capacity_(capacity) {}

    std::optional<V> find(std::string_view key) const {
        std::lock_guard lock(mutex_);
        const auto it = map_.find(std::string(key));
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }

    void store(std::string key, V value) {
        std::lock_guard lock(mutex_);
        if (map_.size() >= capacity_) map_.clear();
        map_.insert_or_assign(std::move(key), std::move(value));
    }

    // The cached value, or compute(key)'s result, remembered (misses included).
    template <class F>
    V get_or_compute(std::string key, F compute) {
        if (auto hit = find(key)) return std::move(*hit);
        V value = compute();
        store(std::move(key), value);
        return value;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return map_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, V> map_;
    std::size_t capacity_;
};

}  // namespace zm::presence
