// Names of files as the programs print them in messages: pgminfo, pgmconv
// and pgmview quote a name the same way. Not part of the image library.
#ifndef PGMVIEW_NAMES_H
#define PGMVIEW_NAMES_H

#include <string>

namespace names {

// A name as the programs print it. A name without control characters is
// printed as it is. A name with one is quoted for the shell, as GNU ls
// --quoting-style=shell-escape-always does: the name in single quotes, each
// run of control characters as $'...' with C escapes (\n, \t, \033, ...), a
// single quote as '\''. So "a<newline>b" is shown as 'a'$'\n''b'. Control
// characters are the bytes 0x00-0x1F and 0x7F, the C1 controls U+0080-U+009F
// in UTF-8, and every byte that is not part of a well-formed UTF-8 sequence.
std::string quoteName(const char* name);

} // namespace names

#endif
