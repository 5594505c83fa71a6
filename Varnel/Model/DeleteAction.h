#pragma once
// The delete requests that item commands pass to the scan model: move to the
// Trash, delete at once, or empty the Trash.

#include <cstdint>

namespace varnel {

enum class DeleteAction : uint8_t { moveToTrash, deleteImmediately, emptyTrash };

}  // namespace varnel
