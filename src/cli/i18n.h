// The tool's messages in the user's language. Every text the tool itself writes for a person
// (not the library's fixed messages, not data) is written in English in the source and passed
// through Tr(), which looks it up with GNU gettext in the catalogue of the current locale
// (po/ja.po in the repository, compiled by the build into share/locale/LANG/LC_MESSAGES/cps.mo
// beside the folder of the executable: build/share/locale or PREFIX/share/locale).
#pragma once

namespace cps::cli {

// The gettext domain of the tool's catalogue.
constexpr const char* kTextDomain = "cps";

// Takes the user's locale from the environment (LANG, LC_ALL, LC_MESSAGES, LANGUAGE) and binds
// the catalogue. Numbers keep the C locale's "." as decimal point, since the tool's texts
// and the library's elapsed-time text are fixed to it. Call once, first thing in main.
void InitLocale();

// The translation of `msgid` for the current locale, or `msgid` itself when there is none.
// The catalogue is looked up by the English text, so the literal must be the whole message
// (a format string with %s for the variable parts, never pieces glued together).
const char* Tr(const char* msgid) __attribute__((format_arg(1)));

// Marks a literal for the catalogue where it is defined (a table of texts translated later,
// when shown, by Tr of the stored pointer); returns it unchanged.
constexpr const char* TrLater(const char* msgid) {
    return msgid;
}

} // namespace cps::cli
