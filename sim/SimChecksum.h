#pragma once
// The settings checksum as the switch computes it: CRC-32/JAMCRC (reflected
// polynomial 0xEDB88320, initial value 0xFFFFFFFF, no final inversion) over
// one stream of every setting that differs from its factory value, function by
// function in Function ID order. Each function that contributes sends its
// Function ID (2 octets, high first) once, then per differing item its indexes
// (from 1) and its value, each as 4 octets high first; the system name
// contributes its octets. Pure functions of a switch's state.

#include <cstddef>
#include <cstdint>
#include <vector>

class CSimSwitch;

// One table-driven CRC step, without inversion before or after.
uint32_t SimCrc32Update(uint32_t value, const uint8_t* octets, size_t count);

// The octet stream the checksum is taken over.
std::vector<uint8_t> SimSettingsStream(const CSimSwitch& simSwitch);

// The checksum as the switch reports it (the CRC's bits as a signed value).
int32_t SimSettingsChecksum(const CSimSwitch& simSwitch);
