// The one log. Each message goes, with its colour, to the debug viewer (a window of the class or
// title "VKDebugWin", usually tools/vkdebugwin in another process) as WM_COPYDATA, and to the
// in-process sink when the application installed one. With neither, nothing is formatted.
#pragma once
#include <cstdint>

// Colours: red in the low byte, green in the second, blue in the third.
#define VKLOG_ERROR 255u          // failures
#define VKLOG_STEP 65280u         // progress of steps
#define VKLOG_COMPUTE 51200u      // computations and format choices
#define VKLOG_DEVICE 39680u       // device creation
#define VKLOG_CHUNK 39735u        // chunk writing
#define VKLOG_MODEL 13158400u     // per-model progress

// The record sent to the viewer and passed to the sink.
struct VKLOGRECORD {
  uint32_t color;
  char text[4096];  // zero-terminated, at most VKLOG_MAXTEXT characters
};
#define VKLOG_MAXTEXT 4089

typedef void (*VKLOGSINK)(const VKLOGRECORD* record);
extern VKLOGSINK vkLogSink;

void vkLog(uint32_t color, const char* format, ...) __attribute__((format(printf, 2, 3)));
