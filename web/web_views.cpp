// The drawn views of the last command (src/views, docs/VIEWS.md) for the page: the SVG
// documents of what the command's coders decided, made by running scratch coders with the
// window's own settings on the same input, so the window's coders keep their streams as the
// command left them.
//
//   Huffman          the Huffman trees and code lengths of the file
//   LZ77             the token map, distributions and profile of the file
//   LZ77 + Huffman   LZ77 of the file, then Huffman of the LZ77 stream
//   Huffman + LZ77   Huffman of the file, then LZ77 of the Huffman stream
//   Compress         the block strip of the file
//   Archiver         the entries of the archive just built
#include "web_views.h"

#include "cps/archive.h"
#include "cps/archive_io.h"
#include "cps/block_stream.h"
#include "cps/compress.h"
#include "cps/files.h"
#include "frame/frame_form.h"
#include "views/archive_view.h"
#include "views/block_view.h"
#include "views/huffman_view.h"
#include "views/lz77_view.h"
#include "views/svg_writer.h"

namespace cps {

namespace {

std::string HuffmanOf(TBitStream& data, const THuffman& settings, const std::string& name,
                      TBitStream* encoded) {
    views::TSvgOptions options;
    options.FileName = name;
    const std::string svg = views::HuffmanSvg(views::MakeHuffmanView(data, settings), options);
    if (encoded != nullptr) {
        THuffman coder;
        CopyCoderSettings(settings, coder);
        coder.InStream().LoadFromStream(data);
        coder.Encode();
        encoded->LoadFromStream(coder.OutStream());
    }
    return svg;
}

std::string LZ77Of(TBitStream& data, const TSlideDic& settings, const std::string& name,
                   TBitStream* encoded) {
    TSlideDic coder;
    CopyCoderSettings(settings, coder);
    coder.InStream().LoadFromStream(data);
    views::TSvgOptions options;
    options.FileName = name;
    const std::string svg = views::LZ77Svg(views::MakeLZ77View(coder, {}), options);
    if (encoded != nullptr) encoded->LoadFromStream(coder.OutStream());
    return svg;
}

} // namespace

std::vector<std::string> LastCommandViews(TFrameForm& form, TCommand command,
                                          const std::string& chosen) {
    std::vector<std::string> out;
    const std::string name = ExtractFileName(chosen);
    if (command == TCommand::Archiver) {
        TArchiver& archiver = *form.Archiver();
        TBitStream archive;
        archive.LoadFromFile(archiver.ArchiveFolder() + "/" + archiver.ArchiveName());
        TArchiveReader reader(archive.Memory(), static_cast<std::size_t>(archive.Size()));
        views::TSvgOptions options;
        options.FileName = archiver.ArchiveName();
        out.push_back(views::ArchiveSvg(views::MakeArchiveView(reader), options));
        return out;
    }
    TBitStream data;
    data.LoadFromFile(chosen);
    TBitStream between;
    switch (command) {
    case TCommand::Huffman:
        out.push_back(HuffmanOf(data, *form.Huffman(), name, nullptr));
        break;
    case TCommand::LZ77:
        out.push_back(LZ77Of(data, *form.SlideDic(), name, nullptr));
        break;
    case TCommand::LZ77Huffman:
        out.push_back(LZ77Of(data, *form.SlideDic(), name, &between));
        out.push_back(HuffmanOf(between, *form.Huffman(), name + " (LZ77)", nullptr));
        break;
    case TCommand::HuffmanLZ77:
        out.push_back(HuffmanOf(data, *form.Huffman(), name, &between));
        out.push_back(LZ77Of(between, *form.SlideDic(), name + " (Huffman)", nullptr));
        break;
    case TCommand::Compress: {
        TCompress coder;
        TCompress& settings = *form.Compressor();
        coder.SetBlockSize(settings.BlockSize());
        coder.SetThreads(settings.Threads());
        CopyCoderSettings(settings.Huffman(), coder.Huffman());
        CopyCoderSettings(settings.SlideDic(), coder.SlideDic());
        TStreamSource source(data);
        views::TSvgOptions options;
        options.FileName = name;
        out.push_back(
            views::BlockSvg(views::MakeBlockView(coder, source, data.Size(), {}), options));
        break;
    }
    case TCommand::Archiver:
        break;
    }
    return out;
}

} // namespace cps
