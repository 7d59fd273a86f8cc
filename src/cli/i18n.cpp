// The locale and the message catalogue of the cps tool (see i18n.h).
//
// The catalogue is looked for relative to the executable first (BIN/../share/locale holds
// both the build tree's compiled catalogues and an installed PREFIX/share/locale), then in the
// folder the build was configured to install into, so a copied or relocated tree still finds it.
#include "cli/i18n.h"

#include <clocale>
#include <filesystem>
#include <libintl.h>
#include <string>
#include <system_error>

#ifndef CPS_INSTALL_LOCALEDIR
#define CPS_INSTALL_LOCALEDIR "/usr/local/share/locale"
#endif

namespace cps::cli {

namespace {

namespace fs = std::filesystem;

std::string CatalogueFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path().parent_path() / "share" / "locale";
        if (fs::is_directory(beside, ec)) return beside.string();
    }
    return CPS_INSTALL_LOCALEDIR;
}

} // namespace

void InitLocale() {
    if (!std::setlocale(LC_ALL, "")) std::setlocale(LC_ALL, "C");
    std::setlocale(LC_NUMERIC, "C");
    ::bindtextdomain(kTextDomain, CatalogueFolder().c_str());
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
    ::textdomain(kTextDomain);
}

const char* Tr(const char* msgid) {
    return ::dgettext(kTextDomain, msgid);
}

} // namespace cps::cli
