/*
 * Defines the shared image buffer and its length, both starting at zero.
 */
#include "config/mpisp_image.h"

uint8_t MpIspImage[kMpIspImageCapacity] = {};
int32_t MpIspImageLength = 0;
