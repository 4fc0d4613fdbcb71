#pragma once
// MAC addresses as text: "%02X:%02X:%02X:%02X:%02X:%02X". (FormatMacAddress
// is in switch/SwitchData.h.) Stateless.

#include <cstdint>
#include <string_view>

// Reads six hexadecimal numbers of one or two digits (either case), separated
// by colons, into mac; blanks before a number are skipped. Octets after the
// first that cannot be read are set to 0. Returns 1 when all six were read.
int32_t ParseMacAddress(std::string_view text, uint8_t mac[6]);

// 1 when the text has at least 17 characters, characters 2, 5, 8, 11 and 14
// are colons and the other twelve of the first 17 are digits or upper-case
// A to F; characters after the 17th are not looked at.
int32_t IsValidMacAddressText(std::string_view text);
