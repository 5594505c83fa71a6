// The owner of the test programs' precompiled headers: CMake compiles them
// beside this empty source.
