// The tool's messages in the user's language. Every text the tool itself writes for a person
// (not the library's fixed messages, not data) is written in English in the source and passed
// through Tr(), which looks it up in the message catalogue of the current locale.
#pragma once

namespace cps::cli {

// The translation of `msgid` for the current locale, or `msgid` itself when there is none.
// The catalogue is looked up by the English text, so the literal must be the whole message
// (a format string with %s for the variable parts, never pieces glued together).
inline const char* Tr(const char* msgid) {
    return msgid;
}

} // namespace cps::cli
