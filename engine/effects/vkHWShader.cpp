/*
 * Defines the virtual destructor out of line for every back end's shader.
 */
#include "effects/vkHWShader.h"

vkHWShader::~vkHWShader() = default;
