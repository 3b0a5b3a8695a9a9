/*
 * Defines the virtual destructor out of line, once for all filters.
 */
#include "effects/vkFilter.h"

vkFilter::~vkFilter() = default;
