// The drawn views of the page's last command (web_views.cpp).
#pragma once

#include "frame/frame_form.h"

#include <string>
#include <vector>

namespace cps {

// The SVG documents of what `command`'s coders decided on `chosen` (the file the command ran
// on; the Archiver's views are of the archive it built), one or two. Raises the coders' and the
// files' errors.
std::vector<std::string> LastCommandViews(TFrameForm& form, TCommand command,
                                          const std::string& chosen);

} // namespace cps
