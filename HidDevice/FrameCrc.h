// The CRC-8 of device frames: register from 0, register = T[byte ^ register]
// for each byte, result complemented. T is the card's own table, which is
// not the table of any polynomial beyond its first eight entries.
#pragma once
#include "platform/Types.h"

#include <cstddef>

BYTE FrameCrc8(const BYTE* data, std::size_t length);
