// The launcher's constants: the version text it gives the compression library, and the reference
// through which it reaches the carried library's image. (The packet it finds at start: SetupData.h.)
#pragma once

// zlib checks only the major version of the caller's text, so this serves every zlib 1.x.
inline constexpr char ZLibVersionText[] = "1.0.4";
extern const unsigned char* const ZLibImageAddress;
