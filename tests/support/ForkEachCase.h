#pragma once
// Runs a test program's cases, after testing::InitGoogleTest.
//
// With --fork-each-case among the arguments, each case GoogleTest would run
// (its filter, its shards) runs in a child forked from this process before
// it started any thread, one after another: every case starts in a process
// of its own, as the thread sanitizer needs of a case whose children start
// threads, without loading the libraries and setting up the process again
// for each. Each child writes its results beside this process's
// --gtest_output file, which this process then writes whole, with a failure
// for each case whose child died before it could say how the case ended.
// Without the flag, RUN_ALL_TESTS() as usual.

namespace varnel::test {

int runAllTests(int argc, char** argv);

}  // namespace varnel::test
