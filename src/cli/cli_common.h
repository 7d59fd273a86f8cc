// What every command of the cps tool shares, each concept in a header of its own:
//   tool_errors.h     the exit statuses and the two kinds of failure (usage, file)
//   file_names.h      the naming rules (standard input and output, default output names)
//   input_source.h    the inputs (a named file or standard input)
//   output_sink.h     the output policy (temporary file and rename, devices, FIFOs, links)
//   validators.h      checks of option values
//   help_formatter.h  the help layout and its headings
//   parse_errors.h    usage errors in the tool's own words
//   tool_run.h        running a command: failures become messages and statuses
// The commands include this header for all of them.
#pragma once

#include "cli/file_names.h"
#include "cli/help_formatter.h"
#include "cli/i18n.h"
#include "cli/input_source.h"
#include "cli/messages.h"
#include "cli/output_sink.h"
#include "cli/parse_errors.h"
#include "cli/tool_errors.h"
#include "cli/tool_run.h"
#include "cli/validators.h"
#include "cps/bit_stream.h"
#include "cps/common.h"
