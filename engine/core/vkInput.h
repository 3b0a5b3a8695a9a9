// The mouse and keyboard state kept by the message manager from the messages it dispatches,
// read by the edit camera, the overlay and icon picking.
#pragma once
#include <cstdint>

#define VKMOUSE_DOWN 0x1  // a button went down
#define VKMOUSE_UP 0x2    // a button went up
#define VKMOUSE_MOVE 0x4  // the mouse moved

struct VKINPUT {
  int x, y;        // last mouse position in client pixels
  int dx, dy;      // change at the last mouse move
  uint8_t buttons[3];  // left, right, middle held
  uint8_t mouseEvents; // VKMOUSE_* bits; down/up stay set until the next move
  uint8_t keyDown;     // 1 when any key went down (cleared by whoever consumes it)
  uint8_t keyUp;       // 1 when any key went up
  uint8_t keys[256];   // held state per virtual-key code
  uint8_t lastButton;  // button of the last down or up
  uint8_t lastKey;     // virtual-key code of the last key down or up
  int wheel;           // signed wheel delta of the last wheel message
};

extern VKINPUT vkInput;
void vkInputReset();
