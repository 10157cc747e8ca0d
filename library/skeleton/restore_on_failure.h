// A value's fields put back when a change is refused: the guard copies the
// fields it is given and, unless the change is kept, moves the copies back
// when it goes out of scope, on an early return and on an exception alike.
// The copies are made before anything changes, so memory running out while
// they are made leaves the value untouched too.
#pragma once

#include <tuple>
#include <utility>

namespace ka::skel {

template <class... T>
class [[nodiscard]] RestoreOnFailure {
 public:
  explicit RestoreOnFailure(T&... fields) : fields_(fields...), saved_(fields...) {}
  RestoreOnFailure(const RestoreOnFailure&) = delete;
  RestoreOnFailure& operator=(const RestoreOnFailure&) = delete;
  ~RestoreOnFailure() {
    if (!kept_) fields_ = std::move(saved_);
  }

  // The change succeeded: the fields stay as they are now.
  void Keep() { kept_ = true; }

 private:
  std::tuple<T&...> fields_;
  std::tuple<T...> saved_;
  bool kept_ = false;
};

}  // namespace ka::skel
