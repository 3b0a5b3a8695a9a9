// The headless programs' outermost frame: beneath their own code the standard library and the
// platform layer may throw (memory, strings, the file system, threads). A throw ends the program
// with a message naming it and the program's failure status, never as an abort.
#pragma once
#include <cstdio>
#include <exception>

template <class Run>
int vkRunGuarded(const char* program, int failure, Run run) {
  try {
    return run();
  } catch (const std::exception& e) {
    fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (...) {
    fprintf(stderr, "%s: unexpected failure\n", program);
  }
  return failure;
}
