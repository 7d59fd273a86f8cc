// The drawn views of the last command for the page: views::MakeRunViews (the run views the
// window's 図 window draws too) on the command's file with the window's settings, each stage
// written as an SVG document by the views' own writers. Scratch coders run, so the window's
// coders keep their streams as the command left them.
//
//   Huffman          the Huffman trees and code lengths of the file
//   LZ77             the token map, distributions and profile of the file
//   LZ77 + Huffman   LZ77 of the file, then Huffman of the LZ77 stream
//   Huffman + LZ77   Huffman of the file, then LZ77 of the Huffman stream
//   Compress         the block strip of the file
//   Archiver         the entries of the archive just built
#include "web_views.h"

#include "cps/archive.h"
#include "cps/block_coder.h"
#include "cps/files.h"
#include "cps/huffman.h"
#include "views/lz77_steps.h"
#include "views/run_views.h"
#include "views/svg_writer.h"

namespace cps {

// The page's commands are the run views' runs, in the same order.
static_assert(static_cast<int>(views::TViewedRun::Huffman) ==
                      static_cast<int>(TCommand::Huffman) - 1 &&
                  static_cast<int>(views::TViewedRun::Archive) ==
                      static_cast<int>(TCommand::Archiver) - 1,
              "TViewedRun follows TCommand");

std::vector<std::string> LastCommandViews(TFrameForm& form, TCommand command,
                                          const std::string& chosen) {
    const auto run = static_cast<views::TViewedRun>(static_cast<int>(command) - 1);
    const std::string path =
        command == TCommand::Archiver ? form.Archiver()->ArchiveFile() : chosen;
    views::TRunSettings settings;
    settings.AllowStore = form.Huffman()->AllowStore();
    settings.LZ77 = views::StepSettingsOf(*form.SlideDic());
    settings.BlockSize = form.Compressor()->BlockSize();
    const views::TRunViews views = views::MakeRunViews(run, path, settings, {}, nullptr);

    std::vector<std::string> out;
    for (const views::TStageViews& stage : views.Stages) {
        views::TSvgOptions options;
        options.FileName = ExtractFileName(path);
        if (&stage != &views.Stages.front()) options.FileName += " (" + stage.InputName + ")";
        if (stage.Huffman) out.push_back(views::HuffmanSvg(*stage.Huffman, options));
        if (stage.LZ77) out.push_back(views::LZ77Svg(*stage.LZ77, options));
        if (stage.Blocks) out.push_back(views::BlockSvg(*stage.Blocks, options));
        if (stage.Archive) out.push_back(views::ArchiveSvg(*stage.Archive, options));
    }
    return out;
}

} // namespace cps
