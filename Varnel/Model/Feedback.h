#pragma once
// Asking for feedback. There is no feedback form for this build yet, so no
// address can be built and opening it does nothing. Main thread.

namespace varnel::Feedback {

inline void open() {}

}  // namespace varnel::Feedback
