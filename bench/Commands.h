#pragma once

namespace bench {

// Each takes the arguments after its name and returns the exit status.
int walk(int argc, char** argv);
int scan(int argc, char** argv);
int open(int argc, char** argv);


}  // namespace bench
