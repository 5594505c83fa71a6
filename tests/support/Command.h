#pragma once
// Output of a shell command, for tests that compare with a system tool.

#include <cstdio>
#include <optional>
#include <string>

namespace varnel::test {

// The first line of the command's output, without its newline; absent when
// it cannot run, fails or prints nothing.
inline std::optional<std::string> firstLine(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    if (::pclose(pipe) != 0 || out.empty()) return std::nullopt;
    return out.substr(0, out.find('\n'));
}

}  // namespace varnel::test
