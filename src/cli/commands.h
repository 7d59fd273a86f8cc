// The commands of the cps tool, one file each. Every Add...Command function adds its command
// (with its options and its action) to the tool's application object.
#pragma once

namespace CLI {
class App;
}

namespace cps::cli {

class TCoderRegistry;

void AddEncodeCommand(CLI::App& app, const TCoderRegistry& registry); // encode
void AddDecodeCommand(CLI::App& app, const TCoderRegistry& registry); // decode
void AddListingCommand(CLI::App& app);                                // listing
void AddReportCommand(CLI::App& app);                                 // report
void AddArchiveCommand(CLI::App& app);                                // archive
void AddDemoCommand(CLI::App& app);                                   // demo
void AddListCommand(CLI::App& app);                                   // list
void AddTestCommand(CLI::App& app, const TCoderRegistry& registry);   // test
void AddShowCommand(CLI::App& app, const TCoderRegistry& registry);   // show

} // namespace cps::cli
