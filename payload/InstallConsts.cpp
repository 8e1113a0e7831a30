/*
 * Points ZLibImageAddress at the carried library's image, ZLibImage.
 */
#include "InstallConsts.h"

#include "ZLibData.h"

const unsigned char* const ZLibImageAddress = ZLibImage;
