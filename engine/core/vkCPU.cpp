// Processor identification and clock measurement.
#include "core/vkCPU.h"

#include <chrono>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#define VK_CPU_X86 1
#else
#define VK_CPU_X86 0
#endif

namespace {
// The system millisecond timer.
uint64_t Milliseconds() {
  using namespace std::chrono;
  return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

vkCPU::vkCPU() {
#if VK_CPU_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return;
  unsigned maxLeaf = a;
  // The vendor text is spread over EBX, EDX, ECX in that order.
  memcpy(vendor + 0, &b, 4);
  memcpy(vendor + 4, &d, 4);
  memcpy(vendor + 8, &c, 4);
  vendor[12] = 0;
  if (maxLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    hasTSC = (d >> 4) & 1;
    hasMMX = (d >> 23) & 1;
    hasSSE = (d >> 25) & 1;
    hasSSE2 = (d >> 26) & 1;
  }
  unsigned maxExt = __get_cpuid_max(0x80000000u, nullptr);
  if (maxExt >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) has3DNow = (d >> 31) & 1;
#endif
}

vkCPU::~vkCPU() = default;

uint32_t vkCPU::MeasureClock() {
#if VK_CPU_X86
  if (!hasTSC) return mhz = 0;
  // Start on a fresh millisecond so the 100 ms window is whole.
  uint64_t t0 = Milliseconds();
  uint64_t start;
  while ((start = Milliseconds()) == t0) {
  }
  uint64_t c0 = __rdtsc();
  while (Milliseconds() - start < 100) {
  }
  uint64_t c1 = __rdtsc();
  // Counts per 100 ms / 100000 = counts per microsecond.
  mhz = (uint32_t)((c1 - c0) / 100000u);
  return mhz;
#else
  return mhz = 0;
#endif
}
