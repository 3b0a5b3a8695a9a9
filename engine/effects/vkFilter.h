// The abstract post filter: something that turns one rendered image into another once per frame
// (the HDR filter of the Direct3D back end is the one there is). A filter is made for one device,
// sized once with Create and then run every frame with Render.
#pragma once

class vkFilter {
 public:
  vkFilter() = default;
  vkFilter(const vkFilter&) = delete;
  vkFilter& operator=(const vkFilter&) = delete;

  virtual ~vkFilter();
  // Builds the filter's targets and programs for a source of width x height pixels.
  virtual void Create(int width, int height) = 0;
  // Runs the filter: reads the texture `source`, writes the texture `destination` (0: the back
  // buffer); elapsed is the time since the previous frame in seconds.
  virtual void Render(float elapsed, int source, int destination) = 0;
};
