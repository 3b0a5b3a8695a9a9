// What the processor is: its vendor, the instruction-set features the engine cares about, and its
// clock rate.
#pragma once
#include <cstdint>

class vkCPU {
 public:
  char vendor[13] = {};       // e.g. "GenuineIntel"; empty when the processor cannot tell
  bool hasTSC = false;        // time-stamp counter
  bool hasMMX = false;
  bool hasSSE = false;
  bool hasSSE2 = false;
  bool has3DNow = false;      // extended 3D instructions
  uint32_t mhz = 0;           // 0 until MeasureClock ran on a processor with a time-stamp counter

  // Reads the vendor and the feature flags with the processor identification instruction.
  // Processors without it (non-x86) report an empty vendor and no features.
  vkCPU();
  virtual ~vkCPU();

  // Measures the clock rate against the millisecond timer (takes about 100 ms), stores it in mhz
  // and returns it; 0 without a time-stamp counter.
  uint32_t MeasureClock();
};
