// Key-time lookup and playback control shared by bone, morph and camera tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

#include "model/vkTrackTime.h"

namespace {

vkTrackTime Keys(std::initializer_list<float> ts, float fps = 1.0f) {
  vkTrackTime t;
  for (float v : ts) t.times.Add(v);
  t.framePerSec = fps;
  return t;
}

struct Lookup {
  float t;
  int index;
  float fraction;
};

TEST(TrackTimeTest, SampleByFrameRate) {
  vkTrackTime k = Keys({0, 1, 2});
  const float inf = std::numeric_limits<float>::infinity();
  const Lookup cases[] = {
      {0.5f, 0, 0.5f}, {5.0f, 2, 0.0f}, {0.0f, 0, 0.0f}, {1.0f, 1, 0.0f}, {1.75f, 1, 0.75f},
      // the last key itself is still inside the key count: its fraction stays
      {2.5f, 2, 0.5f}, {3.0f, 2, 0.0f},
      // before the first key, and times no integer can hold
      {-0.5f, 0, 0.0f}, {-3.0f, 0, 0.0f}, {1e30f, 2, 0.0f}, {inf, 2, 0.0f}, {-inf, 0, 0.0f},
      {std::nanf(""), 0, 0.0f},
  };
  for (const Lookup& c : cases) {
    float f = -1.0f;
    EXPECT_EQ(k.Sample(c.t, f), c.index) << c.t;
    EXPECT_FLOAT_EQ(f, c.fraction) << c.t;
  }
}

TEST(TrackTimeTest, SampleCountsFromTheFirstKeyAtTheTrackRate) {
  vkTrackTime k = Keys({0.0f, 1.0f / 30, 2.0f / 30}, 30.0f);
  float f;
  EXPECT_EQ(k.Sample(0.05f, f), 1);
  EXPECT_NEAR(f, 0.5f, 1e-5f);
  EXPECT_EQ(k.Sample(1.0f, f), 2);
  EXPECT_EQ(f, 0.0f);

  // The frame count starts at the first key, not at time 0.
  vkTrackTime late = Keys({2, 3, 4});
  EXPECT_EQ(late.Sample(2.5f, f), 0);
  EXPECT_FLOAT_EQ(f, 0.5f);
  EXPECT_EQ(late.Sample(1.0f, f), 0);
  EXPECT_EQ(f, 0.0f);

  vkTrackTime none;
  f = -1.0f;
  EXPECT_EQ(none.Sample(3.0f, f), 0);
  EXPECT_EQ(f, 0.0f);
}

TEST(TrackTimeTest, SearchFindsTheSurroundingKeys) {
  vkTrackTime k = Keys({0, 1, 3});
  const Lookup cases[] = {
      {1.5f, 1, 0.25f}, {1.0f, 1, 0.0f}, {0.0f, 0, 0.0f}, {0.5f, 0, 0.5f}, {-1.0f, 0, 0.0f},
      {3.0f, 2, 0.0f},  {7.0f, 2, 0.0f}, {2.5f, 1, 0.75f}, {std::nanf(""), 0, 0.0f},
  };
  for (const Lookup& c : cases) {
    float f = -1.0f;
    EXPECT_EQ(k.Search(c.t, f), c.index) << c.t;
    EXPECT_FLOAT_EQ(f, c.fraction) << c.t;
  }
  vkTrackTime none;
  float f = -1.0f;
  EXPECT_EQ(none.Search(1.0f, f), 0);
  EXPECT_EQ(f, 0.0f);
}

TEST(TrackTimeTest, SearchAgreesWithALinearScanOnUnevenKeys) {
  // Uneven spacing and both odd and even key counts exercise every branch of the bisection.
  for (int n : {2, 3, 8, 33}) {
    vkTrackTime k;
    for (int i = 0; i < n; ++i) k.times.Add(0.1f * (float)(i * i) + 0.05f * (float)i);
    for (int i = 0; i + 1 < n; ++i) {
      float a = k.times[i], b = k.times[i + 1];
      for (float w : {0.0f, 0.3f, 0.9f}) {
        float t = a + (b - a) * w;
        float f;
        int idx = k.Search(t, f);
        EXPECT_EQ(idx, i) << n << " " << t;
        EXPECT_NEAR(f, w, 1e-4f) << n << " " << t;
      }
    }
  }
}

TEST(TrackTimeTest, LocateStopsTheNextKeyAtTheLast) {
  vkTrackTime k = Keys({0, 1, 2});
  k.Locate(0.25f);
  EXPECT_EQ(k.key, 0);
  EXPECT_EQ(k.nextKey, 1);
  EXPECT_FLOAT_EQ(k.fraction, 0.25f);
  k.Locate(2.5f);
  EXPECT_EQ(k.key, 2);
  EXPECT_EQ(k.nextKey, 2);
  k.Locate(9.0f);
  EXPECT_EQ(k.key, 2);
  EXPECT_EQ(k.nextKey, 2);
  EXPECT_EQ(k.fraction, 0.0f);

  vkTrackTime one = Keys({4});
  one.Locate(10.0f);
  EXPECT_EQ(one.key, 0);
  EXPECT_EQ(one.nextKey, 0);
}

TEST(TrackTimeTest, ExtractCopiesTheRangeRebasedToZero) {
  vkTrackTime k = Keys({0, 1, 2, 3, 4});
  struct Case {
    float from, to;
    bool ok;
    std::initializer_list<float> want;
  };
  const Case cases[] = {
      {1.0f, 3.0f, true, {0, 1, 2}},
      {1.5f, 2.5f, true, {0, 1}},   // first key >= 1.5 is 2, first key >= 2.5 is 3
      {3.5f, 99.0f, true, {0}},     // no key reaches "to": through the last key
      {-5.0f, 0.0f, true, {0}},
      {4.5f, 9.0f, false, {}},      // no key at or after "from"
      {3.0f, 1.0f, false, {}},      // the range runs backwards
  };
  for (const Case& c : cases) {
    vk::List<float> out;
    out.Add(42.0f);
    EXPECT_EQ(k.Extract(out, c.from, c.to), c.ok) << c.from << " " << c.to;
    ASSERT_EQ(out.count, (int)c.want.size()) << c.from << " " << c.to;
    int i = 0;
    for (float w : c.want) EXPECT_FLOAT_EQ(out[i++], w);
  }
  vkTrackTime none;
  vk::List<float> out;
  EXPECT_FALSE(none.Extract(out, 0.0f, 1.0f));
}

vkTrackControl Control(std::initializer_list<float> ts) {
  vkTrackControl c;
  for (float v : ts) c.times.Add(v);
  c.framePerSec = 1.0f;
  return c;
}

// Advances in steps until playback stops (or the limit), returning how often the time went back.
int RunUntilStopped(vkTrackControl& c, float dt, int limit, int* steps) {
  int wraps = 0;
  float prev = c.time;
  for (*steps = 0; *steps < limit && c.IsPlaying(); ++*steps) {
    c.Advance(dt);
    if (c.time < prev) ++wraps;
    prev = c.time;
  }
  return wraps;
}

TEST(TrackControlTest, CountedLoopsStopAtTheEnd) {
  vkTrackControl c = Control({0, 1, 2});
  c.PlayAll(2);
  EXPECT_EQ(c.loopMode, VKTRACK_LOOP_COUNTED);
  EXPECT_TRUE(c.IsPlaying());
  EXPECT_EQ(c.startTime, 0.0f);
  EXPECT_EQ(c.endTime, 2.0f);
  EXPECT_EQ(c.speed, 1.0f);

  int steps;
  int wraps = RunUntilStopped(c, 0.5f, 100, &steps);
  // 0.5 … 2.0 is still inside; 2.5 ends the first pass and returns to 0; the second pass ends
  // at step 10 and stays at the end.
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(wraps, 1);
  EXPECT_FALSE(c.IsPlaying());
  EXPECT_EQ(c.time, 2.0f);
  EXPECT_EQ(c.key, 2);
  EXPECT_EQ(c.fraction, 0.0f);

  vkTrackControl r = Control({0, 1, 2});
  r.state = VKTRACK_REWIND;
  r.PlayAll(2);
  RunUntilStopped(r, 0.5f, 100, &steps);
  EXPECT_EQ(steps, 10);
  EXPECT_FALSE(r.IsPlaying());
  EXPECT_EQ(r.time, 0.0f);
  EXPECT_EQ(r.key, 0);
  EXPECT_TRUE(r.state & VKTRACK_REWIND);
}

TEST(TrackControlTest, NoLoopCountRepeatsForEver) {
  vkTrackControl c = Control({0, 1, 2});
  c.Play(0.5f, 1.5f, 0, 2.0f);
  EXPECT_EQ(c.loopMode, VKTRACK_LOOP_FOREVER);
  EXPECT_EQ(c.time, 0.5f);
  int steps;
  int wraps = RunUntilStopped(c, 0.1f, 500, &steps);
  EXPECT_EQ(steps, 500);
  EXPECT_TRUE(c.IsPlaying());
  EXPECT_GT(wraps, 50);
  EXPECT_GE(c.time, 0.5f);
  EXPECT_LE(c.time, 1.5f);

  // A negative count is not a counted mode either.
  c.Play(0.0f, 2.0f, -3, 1.0f);
  EXPECT_EQ(c.loopMode, VKTRACK_LOOP_FOREVER);
}

TEST(TrackControlTest, AdvanceLocatesTheKeysAtTheSpeed) {
  vkTrackControl c = Control({0, 1, 2, 3});
  c.Play(0.0f, 3.0f, 1, 0.5f);
  c.Advance(3.0f);  // 1.5 s
  EXPECT_FLOAT_EQ(c.time, 1.5f);
  EXPECT_EQ(c.key, 1);
  EXPECT_EQ(c.nextKey, 2);
  EXPECT_FLOAT_EQ(c.fraction, 0.5f);
  c.Advance(4.0f);  // 3.5 s: the single loop is used up
  EXPECT_FALSE(c.IsPlaying());
  EXPECT_EQ(c.time, 3.0f);
  EXPECT_EQ(c.key, 3);
}

TEST(TrackControlTest, OtherModesPlayOnce) {
  vkTrackControl c = Control({0, 1, 2});
  c.PlayAll(0);
  c.loopMode = 7;
  c.Advance(1.5f);
  EXPECT_TRUE(c.IsPlaying());
  c.Advance(1.0f);
  EXPECT_FALSE(c.IsPlaying());
}

TEST(TrackControlTest, TheTwoCopiesCarryDifferentState) {
  vkTrackControl a = Control({0, 0.5f, 1});
  a.framePerSec = 24.0f;
  a.Play(0.25f, 0.75f, 3, 2.0f);
  a.Advance(0.1f);

  vkTrackControl keysOnly;
  keysOnly.CopyFrom(static_cast<const vkTrackTime&>(a));
  EXPECT_EQ(keysOnly.times.count, 3);
  EXPECT_EQ(keysOnly.framePerSec, 24.0f);
  EXPECT_EQ(keysOnly.key, a.key);
  EXPECT_FALSE(keysOnly.IsPlaying());
  EXPECT_EQ(keysOnly.time, 0.0f);

  vkTrackControl all;
  all.CopyFrom(a);
  EXPECT_EQ(all.times.count, 3);
  EXPECT_TRUE(all.IsPlaying());
  EXPECT_EQ(all.loopMode, a.loopMode);
  EXPECT_EQ(all.time, a.time);
  EXPECT_EQ(all.startTime, 0.25f);
  EXPECT_EQ(all.endTime, 0.75f);
  EXPECT_EQ(all.speed, 2.0f);
  EXPECT_EQ(all.loops, 3);
  // The copy owns its key times.
  a.times[1] = 9.0f;
  EXPECT_EQ(all.times[1], 0.5f);
}

}  // namespace
