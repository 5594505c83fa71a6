#pragma once
// The index tests' name for a fresh temporary folder and its file helpers.

#include "support/TempFolder.h"

namespace varnel {
using ScratchFolder = test::TempFolder;
using test::modeOf;
using test::readBytes;
using test::writeBytes;
}  // namespace varnel
