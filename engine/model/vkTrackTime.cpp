/*
 * Turns a time into a pair of neighbouring keys with a fraction between them, and runs a playback
 * clock on top of that lookup. Search finds the pair from the stored key times, while Sample
 * counts frames from the first key at framePerSec, so the two agree only for keys spaced evenly at
 * that rate. Locate stores what Sample returns through SetKey, and Advance ends in Locate, so the
 * stored lookup follows the clock. Play or PlayAll sets the range that Advance compares against.
 */
#include "model/vkTrackTime.h"

vkTrackTime::~vkTrackTime() = default;

int vkTrackTime::Search(float t, float& outFraction) const {
  outFraction = 0.0f;
  int n = times.count;
  // Before the first key (and a time that compares with nothing) starts at key 0.
  if (n == 0 || !(t > times.items[0])) return 0;
  if (!(t < times.items[n - 1])) return n - 1;
  // Invariant: times[lo] < t < times[hi] unless an exact hit is found.
  int lo = 0, hi = n - 1;
  // Keys 0, 1, 2, 4 and t = 3: lo moves to 1, then to 2, and the loop ends with hi = 3, giving key
  // 2 and fraction (3 - 2) / (4 - 2) = 0.5.
  while (hi - lo > 1) {
    int mid = lo + (hi - lo) / 2;
    float tm = times.items[mid];
    if (tm == t) return mid;
    if (tm < t) lo = mid; else hi = mid;
  }
  float span = times.items[hi] - times.items[lo];
  outFraction = span > 0.0f ? (t - times.items[lo]) / span : 0.0f;
  return lo;
}

int vkTrackTime::Sample(float t, float& outFraction) const {
  outFraction = 0.0f;
  int n = times.count;
  if (n == 0) return 0;
  // Only the first key time counts here: 0.25 s after it at 30 frames per second gives x = 7.5, so
  // key 7 and fraction 0.5 when there are at least 8 keys.
  float x = (t - times.items[0]) * framePerSec;
  // Before the first key there is nothing to move from; NaN lands here too.
  if (!(x >= 0.0f)) return 0;
  // Compared as a float first so that a huge time never overflows the integer conversion.
  if (x >= (float)n) return n - 1;
  int index = (int)x;
  outFraction = x - (float)index;
  return index;
}

float vkTrackTime::FirstKeyTime() const { return times.count > 0 ? times.items[0] : 0.0f; }

float vkTrackTime::LastKeyTime() const { return times.count > 0 ? times.items[times.count - 1] : 0.0f; }

void vkTrackTime::Locate(float t) {
  float f;
  int index = Sample(t, f);
  int next = index + 1 < times.count ? index + 1 : index;
  SetKey(index, next, f);
}

void vkTrackTime::SetKey(int index, int next, float frac) {
  key = index;
  nextKey = next;
  fraction = frac;
}

bool vkTrackTime::ExtractRange(float from, float to, int& first, int& last) const {
  first = last = 0;
  int n = times.count;
  int s = 0;
  while (s < n && !(times.items[s] >= from)) ++s;
  if (s == n) return false;
  // Starts again at key 0 so that a reversed range shows up as e < s. Keys 0, 1, 2, 3 with from
  // 0.5 and to 1.5 give s = 1 and e = 2.
  int e = 0;
  while (e < n && !(times.items[e] >= to)) ++e;
  if (e == n) e = n - 1;
  if (e < s) return false;
  first = s;
  last = e;
  return true;
}

bool vkTrackTime::Extract(vk::List<float>& out, float from, float to) const {
  int s, e;
  if (!ExtractRange(from, to, s, e) || !out.SetCount(e - s + 1)) {
    out.SetCount(0);
    return false;
  }
  float base = times.items[s];
  for (int i = s; i <= e; ++i) out.items[i - s] = times.items[i] - base;
  return true;
}

void vkTrackTime::CopyFrom(const vkTrackTime& other) {
  if (this == &other) return;
  key = other.key;
  nextKey = other.nextKey;
  fraction = other.fraction;
  framePerSec = other.framePerSec;
  times.Copy(other.times);
}

vkTrackControl::~vkTrackControl() = default;

void vkTrackControl::Advance(float dt) {
  time += speed * dt;
  if (time > endTime) {
    if (loopMode == VKTRACK_LOOP_FOREVER) {
      time = startTime;
    } else if (loopMode == VKTRACK_LOOP_COUNTED) {
      --loops;
      // A count of 2 plays the range twice: the first end leaves 1 and restarts, the second leaves
      // 0 and stops.
      if (loops <= 0) {
        loops = 0;
        time = (state & VKTRACK_REWIND) ? startTime : endTime;
        state &= (uint8_t)~VKTRACK_PLAYING;
      } else {
        time = startTime;
      }
    } else {
      state &= (uint8_t)~VKTRACK_PLAYING;
    }
  }
  Locate(time);
}

void vkTrackControl::Play(float start, float end, int loopCount, float playSpeed) {
  startTime = start;
  endTime = end;
  loops = loopCount;
  speed = playSpeed;
  time = start;
  state |= VKTRACK_PLAYING;
  loopMode = loopCount > 0 ? VKTRACK_LOOP_COUNTED : VKTRACK_LOOP_FOREVER;
}

void vkTrackControl::PlayAll(int loopCount) { Play(FirstKeyTime(), LastKeyTime(), loopCount, 1.0f); }

void vkTrackControl::CopyFrom(const vkTrackControl& other) {
  if (this == &other) return;
  vkTrackTime::CopyFrom(other);
  loopMode = other.loopMode;
  state = other.state;
  time = other.time;
  startTime = other.startTime;
  endTime = other.endTime;
  speed = other.speed;
  loops = other.loops;
}
