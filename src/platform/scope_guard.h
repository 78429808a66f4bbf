// Runs a function when the scope ends, however it ends: the one way this code undoes a
// temporary change of state (a flag, a sort order, a setting) on every exit path.
#pragma once

#include <utility>

namespace kolvane {

template <typename F>
class [[nodiscard]] TScopeGuard {
 public:
  explicit TScopeGuard(F undo) : undo_(std::move(undo)) {}
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  ~TScopeGuard() { undo_(); }

 private:
  F undo_;
};

// Sets `var` to `value` for the rest of the scope and puts the old value back at its end.
template <typename T, typename U>
[[nodiscard]] auto TemporarilySet(T& var, U&& value) {
  T old = std::exchange(var, std::forward<U>(value));
  return TScopeGuard([&var, old = std::move(old)]() mutable { var = std::move(old); });
}

}  // namespace kolvane
