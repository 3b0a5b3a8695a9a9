/*
 * Defines the one shared input record and zeroes it whole.
 */
#include "core/vkInput.h"

#include <cstring>

VKINPUT vkInput;

void vkInputReset() { memset(&vkInput, 0, sizeof vkInput); }
