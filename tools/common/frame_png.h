// What the headless programs (brivane-render, vkmodel render) share for writing a picture: the
// back buffer read back through the Direct3D device, and an opaque RGB PNG of it.
#pragma once
#include <cstdint>
#include <vector>

class DXRDev;

// The back buffer as rows of 0xAARRGGBB, top row first.
bool ReadBackBuffer(DXRDev* dev, int* width, int* height, std::vector<uint32_t>& out);
// An opaque RGB PNG of the pixels; false when the file cannot be written.
bool WritePNG(const char* path, int width, int height, const std::vector<uint32_t>& px);
