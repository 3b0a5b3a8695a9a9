// Processor identification and the clock measurement.
#include "core/vkCPU.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CPU, IdentifiesX86Processor) {
  vkCPU cpu;
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_EQ(strlen(cpu.vendor), 12u) << cpu.vendor;
  // Every x86-64 processor has these; a wrong bit or register shows here.
#if defined(__x86_64__)
  EXPECT_TRUE(cpu.hasTSC);
  EXPECT_TRUE(cpu.hasMMX);
  EXPECT_TRUE(cpu.hasSSE);
  EXPECT_TRUE(cpu.hasSSE2);
#endif
#else
  EXPECT_EQ(cpu.vendor[0], 0);
  EXPECT_FALSE(cpu.hasTSC || cpu.hasMMX || cpu.hasSSE || cpu.hasSSE2 || cpu.has3DNow);
#endif
  EXPECT_EQ(cpu.mhz, 0u);  // not measured yet
}

TEST(CPU, ClockRateIsPlausible) {
  vkCPU cpu;
  uint32_t mhz = cpu.MeasureClock();
  EXPECT_EQ(mhz, cpu.mhz);
  if (!cpu.hasTSC) {
    EXPECT_EQ(mhz, 0u);
    return;
  }
  EXPECT_GT(mhz, 100u);
  EXPECT_LT(mhz, 20000u);
}
