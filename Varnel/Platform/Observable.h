#pragma once
// Observable models are QObjects with one change signal per property. A
// setter stores and announces a value only when it differs from the stored
// one; properties whose type has no equality announce every write instead.
// Main thread only, like the models themselves.

#include <utility>

namespace varnel {

// Stores `value` into `stored`; true when it changed, so the caller emits.
template <typename T>
bool assignChanged(T& stored, T value) {
    if (stored == value) return false;
    stored = std::move(value);
    return true;
}

}  // namespace varnel
