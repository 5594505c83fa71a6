#pragma once
// What several commands of varnel-app-bench share: the arguments of a Qt
// application of their own, and the index that a SOURCE argument names.

#include <memory>
#include <string>

namespace varnel {
class ScanIndex;
}

namespace bench {

// argc and argv for a QApplication or QCoreApplication: the program's name
// alone. Qt keeps references to them: they outlive the application.
struct QtArguments {
    QtArguments() = default;
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    int argc = 1;
    char name[17] = "varnel-app-bench";
    char* argv[2] = {name, nullptr};
};

// A saved index, or a fresh scan of a folder on `threads` threads (every
// core when 0) into a temporary file, whose name goes at once: the mapping
// stays valid. Throws what opening or scanning throws.
std::shared_ptr<varnel::ScanIndex> indexOf(const std::string& source, int threads = 0);

// indexOf for `command`: null once it has said on stderr why there is none.
std::shared_ptr<varnel::ScanIndex> readSource(const char* command, const std::string& source);

}  // namespace bench
