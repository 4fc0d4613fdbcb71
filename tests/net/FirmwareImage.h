#pragma once
// A firmware image file for the transfer tests: length octets of seeded
// pseudo-random contents written to path; the octets are returned so that a
// test can compare what the simulated switch assembled.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fwtest {

inline std::vector<uint8_t> WriteImageFile(const std::string& path, size_t length, uint32_t seed)
{
    std::vector<uint8_t> octets(length);
    std::mt19937 random(seed);
    for (uint8_t& octet : octets)
        octet = static_cast<uint8_t>(random());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(octets.data()), static_cast<std::streamsize>(length));
    return octets;
}

}  // namespace fwtest
