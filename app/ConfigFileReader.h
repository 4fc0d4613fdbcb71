#pragma once
// Splitting of one configuration-file line into its tokens. (The reader
// itself is CNorvelApp::ReadConfigFile.) Stateless.

#include <string>
#include <string_view>
#include <vector>

// Tokens are separated by blanks only (a tab belongs to its token); empty
// pieces are dropped. After a "firmware-revision" token the whole rest of the
// line behind the blank that follows it is one more token, even when empty.
std::vector<std::string> SplitConfigLine(std::string_view line);
