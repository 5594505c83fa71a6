#!/usr/bin/env python3
"""The include checker on a small project of its own, configured as tools/test
configures its builds (batches of sources): a source that uses what only an
earlier source of its batch includes, and a header that uses what it does
not include, each fail it by name; the same tree with their includes passes.
A second run compiles alone only what changed since the first recorded it:
a file whose own text changed, and a file that reaches a header whose
#include lines changed, but not one whose headers changed elsewhere."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

CHECKER = pathlib.Path(sys.argv[1])

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(Planted LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
add_library(Planted STATIC VarnelCore/First.cpp VarnelCore/Second.cpp)
target_include_directories(Planted PUBLIC ${PROJECT_SOURCE_DIR})
"""
FIRST = '#include "VarnelCore/First.h"\n\n#include <map>\n\nint first() { return int(std::map<int, int>{{1, 2}}.size()); }\n'
FIRST_H = "#pragma once\nint first();\n"
SECOND = '#include "VarnelCore/Second.h"\n\nint second() { return int(std::map<int, int>{}.size()); }\n'
SECOND_H = "#pragma once\nint second();\n"
LOOSE_H = "#pragma once\ninline std::size_t length(const std::string& s) { return s.size(); }\n"


def run(files, built=False, after=None, then=()):
    """Configures the tree of `files` (and builds it when `built`), writes
    `after` over it, and runs the checker; then, for each set of files in
    `then`, writes it over the tree and runs the checker again. The outcome
    of the first run, or of each with `then`."""
    with tempfile.TemporaryDirectory() as folder:
        top = pathlib.Path(folder) / "tree"
        build = pathlib.Path(folder) / "build"
        for name, text in {"CMakeLists.txt": PROJECT, **files}.items():
            path = top / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        subprocess.run(["cmake", "-S", str(top), "-B", str(build), "-G", "Ninja", "-DCMAKE_UNITY_BUILD=ON",
                        "-DCMAKE_UNITY_BUILD_BATCH_SIZE=16", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
                       check=True, capture_output=True)
        if built:
            subprocess.run(["ninja", "-C", str(build)], check=True, capture_output=True)
            # fixed wait: what is written next is newer than the build, whatever the clock's grain
            time.sleep(0.05)
        for name, text in (after or {}).items():
            (top / name).write_text(text)
        outcomes = []
        for changes in [{}, *then]:
            for name, text in changes.items():
                (top / name).write_text(text)
            done = subprocess.run([sys.executable, str(CHECKER), str(build), "--top", str(top), "-j", "2"],
                                  capture_output=True, text=True)
            outcomes.append((done.returncode, done.stdout + done.stderr))
        return outcomes if then else outcomes[0]


if shutil.which("c++") is None or shutil.which("ninja") is None:
    print("skipped: c++ or ninja is not installed")
    sys.exit(0)

failures = []
planted = {"VarnelCore/First.cpp": FIRST, "VarnelCore/First.h": FIRST_H, "VarnelCore/Second.cpp": SECOND,
           "VarnelCore/Second.h": SECOND_H, "VarnelCore/Loose.h": LOOSE_H}
code, out = run(planted)
if code != 1 or "VarnelCore/Second.cpp does not compile on its own" not in out \
        or "VarnelCore/Loose.h does not compile on its own" not in out or "First" in out.replace("First.h", ""):
    failures.append(f"planted faults: exit {code}, output:\n{out}")
mended = {**planted, "VarnelCore/Second.cpp": SECOND.replace("\n\n", "\n\n#include <map>\n\n", 1),
          "VarnelCore/Loose.h": LOOSE_H.replace("\n", "\n#include <string>\n", 1)}
code, out = run(mended)
if code != 0 or "3 of 3 files compile on their own (0 as the build compiled them" not in out:
    failures.append(f"mended tree: exit {code}, output:\n{out}")
# Built, the first source of the batch is proven by the build; a source
# written after the build is not, and is compiled alone again.
code, out = run(mended, built=True)
if code != 0 or "3 of 3 files compile on their own (1 as the build compiled them" not in out:
    failures.append(f"built tree: exit {code}, output:\n{out}")
code, out = run(mended, built=True, after={"VarnelCore/First.cpp": FIRST.replace("#include <map>\n", "")})
if code != 1 or "VarnelCore/First.cpp does not compile on its own" not in out:
    failures.append(f"first source changed after the build: exit {code}, output:\n{out}")

# Recorded: a second run compiles nothing alone; a declaration added to a
# header is no change to what a file that reaches it sees of the includes
# (Loose.h), though it is to the source that proves that header, its first
# include (Second.cpp); a header that no longer includes what a source took
# from it is a change, and so is the source's own text; a damaged record
# costs only a check again.
SECOND_H_MAP = "#pragma once\n#include <map>\nint second();\n"
LOOSE_H_SECOND = mended["VarnelCore/Loose.h"].replace("\n", '\n#include "VarnelCore/Second.h"\n', 1)
record = {**planted, "VarnelCore/Second.h": SECOND_H_MAP, "VarnelCore/Loose.h": LOOSE_H_SECOND}
outcomes = run(record, then=[
    {},
    {"VarnelCore/Second.h": SECOND_H_MAP + "int more();\n"},
    {"VarnelCore/Second.h": SECOND_H.replace("\n", "\nint more();\n", 1)},
    {"VarnelCore/Second.h": SECOND_H_MAP},
    {"VarnelCore/First.cpp": FIRST.replace("#include <map>\n", "")},
    {"VarnelCore/First.cpp": FIRST, "tools/includes-checked": "<<<<<<< HEAD\n"},
])
expected = [
    (0, "3 of 3 files compile on their own (0 as the build compiled them, 0 unchanged since they last did, "
        "3 compiled alone now"),
    (0, "3 of 3 files compile on their own (0 as the build compiled them, 3 unchanged since they last did, "
        "0 compiled alone now"),
    (0, "2 unchanged since they last did, 1 compiled alone now"),
    # Second.h dropped <map>: Second.cpp, which took it from there, fails.
    (1, "VarnelCore/Second.cpp does not compile on its own"),
    # Second.cpp failed, so is not recorded; Loose.h reaches Second.h's includes.
    (0, "1 unchanged since they last did, 2 compiled alone now"),
    (1, "VarnelCore/First.cpp does not compile on its own"),
    (0, "0 unchanged since they last did, 3 compiled alone now"),
]
for number, ((code, out), (want_code, want)) in enumerate(zip(outcomes, expected)):
    if code != want_code or want not in out:
        failures.append(f"recorded run {number}: exit {code} (expected {want_code}, '{want}'), output:\n{out}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
