// The library in use, as a program of its own would use it: compress a buffer with the block
// coder and get it back, stream the same through the block coder's streaming interface, then
// build a .cps archive of a small folder and restore it elsewhere. Exits 0 when every round
// trip gives the original bytes back.
//
//   library_example WORKFOLDER     (an empty folder it may write into)
#include "cps/compress.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool Fail(const char* what) {
    std::fprintf(stderr, "library_example: %s\n", what);
    return false;
}

std::string SampleText() {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text +=
            "line " + std::to_string(i % 37) + ": the quick brown fox jumps over the lazy dog\n";
    return text;
}

// Whole buffers: fill InStream, Encode, take OutStream; and back.
bool BufferRoundTrip(const std::string& text) {
    cps::TCompress coder;
    cps::ApplyPreset(coder.SlideDic(), cps::kPresetRatio);
    coder.InStream().Write(text.data(), static_cast<std::int64_t>(text.size()));
    coder.Encode();
    std::printf("buffer: %zu bytes -> %lld bytes\n", text.size(),
                static_cast<long long>(coder.OutStream().Size()));

    cps::TCompress decoder;
    decoder.InStream().LoadFromStream(coder.OutStream());
    decoder.Decode();
    const cps::TMemoryStream& out = decoder.OutStream();
    if (out.Size() != static_cast<std::int64_t>(text.size()) ||
        std::memcmp(out.Memory(), text.data(), text.size()) != 0)
        return Fail("the decoded buffer differs");
    return true;
}

// The streaming interface: any source to any sink, block by block, with bounded memory.
bool StreamRoundTrip(const std::string& text) {
    cps::TMemoryStream original, packed, unpacked;
    original.Write(text.data(), static_cast<std::int64_t>(text.size()));

    cps::TCompress coder;
    cps::TStreamSource source(original);
    cps::TStreamSink sink(packed);
    cps::EncodeBlockStream(coder, source, sink);

    cps::TStreamSource packedSource(packed);
    cps::TStreamSink unpackedSink(unpacked);
    cps::DecodeBlockStream(coder, packedSource, unpackedSink);
    if (unpacked.Size() != original.Size() ||
        std::memcmp(unpacked.Memory(), original.Memory(), text.size()) != 0)
        return Fail("the streamed round trip differs");
    std::printf("stream: %zu bytes -> %lld bytes and back\n", text.size(),
                static_cast<long long>(packed.Size()));
    return true;
}

// A folder into an archive and out again.
bool ArchiveRoundTrip(const std::string& work, const std::string& text) {
    const std::string source = work + "/notes";
    if (!cps::CreateDir(source)) return Fail("cannot create the sample folder");
    std::ofstream(source + "/a.txt", std::ios::binary) << text;
    std::ofstream(source + "/b.txt", std::ios::binary) << "a short file\n";

    cps::TArchiver archiver;
    archiver.Sources().push_back(source);
    archiver.SetArchiveFolder(work);
    archiver.SetArchiveName("notes.cps");
    if (archiver.Build() != 2) return Fail("the archive does not hold the two files");

    cps::TArchiver restorer;
    restorer.SetArchiveFile(work + "/notes.cps");
    restorer.SetMakeSubFolder(false);
    const std::string target = work + "/restored";
    if (!cps::CreateDir(target)) return Fail("cannot create the restore folder");
    restorer.SetRestoreFolder(target);
    restorer.Restore();
    std::ifstream in(target + "/notes/a.txt", std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (back != text) return Fail("the restored file differs");
    std::printf("archive: %d entries, %u bytes\n", restorer.GetHeaderCount(),
                restorer.GetArchiveSize());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: library_example WORKFOLDER\n");
        return 2;
    }
    try {
        const std::string text = SampleText();
        const bool ok =
            BufferRoundTrip(text) && StreamRoundTrip(text) && ArchiveRoundTrip(argv[1], text);
        std::printf("cps %s: %s\n", CPS_VERSION_STRING, ok ? "all round trips exact" : "FAILED");
        return ok ? 0 : 1;
    } catch (const cps::Exception& e) {
        std::fprintf(stderr, "library_example: %s\n", e.what());
        return 1;
    }
}
