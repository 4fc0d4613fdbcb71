#pragma once
// Texts from switches (and from hand-edited files) as they are written to
// files or drawn: a control character would be replayed by a terminal showing
// the file (an ESC sequence, a BEL) or drawn as nothing, so each one becomes a
// visible stand-in in caret notation, as `cat -v` shows it: ESC "^[", BEL
// "^G", TAB "^I", DEL "^?", and a C1 control (U+0080 to U+009F) "M-^[" and so
// on. The text in memory is left as the switch sent it. Stateless.

#include <string>
#include <string_view>

std::string VisibleText(std::string_view utf8);
