// The two small bases of every timed track: the ascending list of key times with the lookup that
// turns a time into two neighbouring keys and a fraction (vkTrackTime), and the playback state on
// top of it (vkTrackControl). Bone tracks derive from the first; morph tracks and the key store
// of every camera from the second.
#pragma once
#include <cstdint>

#include "core/vkList.h"

// Loop modes of vkTrackControl.
#define VKTRACK_LOOP_FOREVER 0  // past the end the time returns to the start, for ever
#define VKTRACK_LOOP_COUNTED 1  // past the end one loop is used; the last one stops playback
// any other mode plays once

// State flags of vkTrackControl.
#define VKTRACK_PLAYING 0x01
#define VKTRACK_REWIND 0x02  // when the loops are used up, stop at the start instead of the end

class vkTrackTime {
 public:
  int key = 0;            // current key index
  int nextKey = 0;        // the key the fraction moves towards
  float fraction = 0.0f;  // 0 at key, towards 1 at nextKey
  float framePerSec = 30.0f;
  vk::List<float> times;  // seconds, ascending

  vkTrackTime() = default;
  vkTrackTime(const vkTrackTime&) = default;
  vkTrackTime& operator=(const vkTrackTime&) = default;
  virtual ~vkTrackTime();

  // Binary search of the key times: an exact hit gives that key and fraction 0, a time between
  // keys i and i + 1 gives i and the linear fraction; before the first key (or with no keys)
  // 0 and 0; at or after the last key the last index and 0.
  virtual int Search(float t, float& outFraction) const;
  // The playback lookup by frame rate: x = (t − first time) × frames per second, index = x
  // truncated, fraction = the rest; before the first key 0 and 0; an index at or beyond the key
  // count gives the last key and fraction 0.
  virtual int Sample(float t, float& outFraction) const;
  // 0 with no keys.
  virtual float FirstKeyTime() const;
  virtual float LastKeyTime() const;
  // key, nextKey and fraction from Sample(t); nextKey = key + 1 unless key is the last.
  virtual void Locate(float t);
  virtual void SetKey(int index, int next, float frac);
  // Copies the key times from the first key ≥ from through the first key ≥ to (or the last
  // key), each minus the first copied time. False when nothing is copied (out is then empty).
  virtual bool Extract(vk::List<float>& out, float from, float to) const;
  // Key times, frame rate and the current lookup.
  virtual void CopyFrom(const vkTrackTime& other);

  // The index range Extract copies, for derived tracks that copy their own keys alongside.
  // False when the range is empty.
  bool ExtractRange(float from, float to, int& first, int& last) const;
};

class vkTrackControl : public vkTrackTime {
 public:
  uint8_t loopMode = VKTRACK_LOOP_FOREVER;
  uint8_t state = 0;  // VKTRACK_* flags
  float time = 0.0f;  // current time
  float startTime = 0.0f;
  float endTime = 0.0f;
  float speed = 1.0f;
  int loops = 0;      // remaining loops in the counted mode

  vkTrackControl() = default;
  vkTrackControl(const vkTrackControl&) = default;
  vkTrackControl& operator=(const vkTrackControl&) = default;
  ~vkTrackControl() override;

  // time += speed × dt, then the loop rule of the mode, then Locate(time).
  virtual void Advance(float dt);
  // Plays start → end; loops > 0 counts them, otherwise repeats for ever.
  virtual void Play(float start, float end, int loopCount, float playSpeed);
  // Play(first key time, last key time, loops, 1).
  virtual void PlayAll(int loopCount);
  using vkTrackTime::CopyFrom;
  // The key times and lookup as the base copy, plus the playback state.
  virtual void CopyFrom(const vkTrackControl& other);

  bool IsPlaying() const { return (state & VKTRACK_PLAYING) != 0; }
};
