// The views of a window command, stage by stage: each stage's sizes are those of the coders
// chained by hand with the same settings, the step models exist where the input is small enough,
// a stop asked for by the observer stops the run, and a missing file is the file's error.
#include "views/run_views.h"

#include "cps/block_coder.h"
#include "cps/errors.h"
#include "cps/huffman.h"
#include "cps/presets.h"
#include "cps/slide_dic.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace cps {
namespace {

using testing::Bytes;
namespace fs = std::filesystem;

// Copies the bytes out, so the result outlives the coder that owns the stream.
Bytes Out(TBitStream& s) {
    return Bytes(s.Memory(), s.Memory() + s.Size());
}

Bytes Huffman(const Bytes& in) {
    THuffman c;
    c.InStream().Write(in.data(), static_cast<std::int64_t>(in.size()));
    c.Encode();
    return Out(c.OutStream());
}

// The settings are applied before Encode, so that the expected size comes from the same parameters
// that MakeRunViews is given.
Bytes LZ77(const Bytes& in, const views::TRunSettings& s) {
    TSlideDic c;
    views::ApplyStepSettings(c, s.LZ77);
    c.InStream().Write(in.data(), static_cast<std::int64_t>(in.size()));
    c.Encode();
    return Out(c.OutStream());
}

Bytes Blocks(const Bytes& in, const views::TRunSettings& s) {
    TCompress c;
    c.SetBlockSize(s.BlockSize);
    views::ApplyStepSettings(c.SlideDic(), s.LZ77);
    c.InStream().Write(in.data(), static_cast<std::int64_t>(in.size()));
    c.Encode();
    return Out(c.OutStream());
}

// Asks for cancellation at the very first poll, so a run that consults its observer at all has to
// stop.
class TStopAtOnce : public TProgressObserver {
public:
    void OnProgress(std::int64_t, std::int64_t) override {}
    bool CancelRequested() override { return true; }
};

// Runs each command on a real file and compares every stage with the coders chained by hand. The
// cancellation check needs the file still in place, while the missing-file check needs it gone, so
// their order matters.
TEST(RunViews, StagesAreTheCommandsCoders) {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's input.
    const fs::path file =
        fs::temp_directory_path() / ("cps_run_views_" + std::to_string(::getpid()));
    views::TRunSettings settings;
    TSlideDic speed;
    ApplyPreset(speed, kPresetSpeed);
    settings.LZ77 = views::StepSettingsOf(speed);
    settings.BlockSize = 4096;
    // Covers an empty input, one of 5000 bytes and one of 300000, so that the conditions on merges
    // and steps below are tried at very different sizes.
    for (const std::size_t size : {std::size_t{0}, std::size_t{5000}, std::size_t{300000}}) {
        const Bytes input = testing::MakeData(testing::DataKind::Text, size, size);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before MakeRunViews opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(size));
        // In the two-stage cases the second size comes from feeding the first coder's output to
        // the second, in the order the command uses.
        const struct {
            views::TViewedRun run;
            std::vector<std::size_t> sizes; // each stage's output
        } cases[] = {
            {views::TViewedRun::Huffman, {Huffman(input).size()}},
            {views::TViewedRun::LZ77, {LZ77(input, settings).size()}},
            {views::TViewedRun::LZ77Huffman,
             {LZ77(input, settings).size(), Huffman(LZ77(input, settings)).size()}},
            {views::TViewedRun::HuffmanLZ77,
             {Huffman(input).size(), LZ77(Huffman(input), settings).size()}},
            {views::TViewedRun::Compress, {Blocks(input, settings).size()}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(views::RunName(c.run)) + " " + std::to_string(size));
            const views::TRunViews run =
                views::MakeRunViews(c.run, file.string(), settings, {}, nullptr);
            // Has to be an ASSERT, because the loop below indexes Stages by the expected count.
            ASSERT_EQ(run.Stages.size(), c.sizes.size());
            // Carries the size from stage to stage: the first stage must report the file's size as
            // its input, and each later one the output of the stage before it.
            std::int64_t in = static_cast<std::int64_t>(size);
            for (std::size_t i = 0; i < c.sizes.size(); ++i) {
                const views::TStageViews& s = run.Stages[i];
                EXPECT_EQ(s.InputBytes, in);
                EXPECT_EQ(s.OutputBytes, static_cast<std::int64_t>(c.sizes[i]));
                in = s.OutputBytes;
                if (s.Coder == views::TStageCoder::LZ77) {
                    ASSERT_TRUE(s.LZ77);
                    // The step model must exist exactly when the stage's own input is within the
                    // limit. In a chained run that input is the previous stage's output, not the
                    // file.
                    EXPECT_EQ(s.Steps != nullptr,
                              s.InputBytes <= static_cast<std::int64_t>(views::kLZ77StepLimit));
                    // An explanation has to be present exactly when the steps are absent.
                    EXPECT_EQ(s.StepsMissing.empty(), s.Steps != nullptr);
                }
                if (s.Coder == views::TStageCoder::Huffman) {
                    ASSERT_TRUE(s.Huffman);
                    // Empty input has no symbols to merge, so this model is expected only when
                    // there are bytes.
                    EXPECT_EQ(s.Merges != nullptr, s.InputBytes > 0);
                }
                if (s.Coder == views::TStageCoder::Blocks) {
                    ASSERT_TRUE(s.Blocks);
                }
            }
        }
    }

    // The file still holds the last and largest input from the loop.
    TStopAtOnce stop;
    EXPECT_THROW(views::MakeRunViews(views::TViewedRun::LZ77, file.string(), settings, {}, &stop),
                 ECancelled);
    // Removing the file is also the setup for the next check, which expects opening it to fail.
    fs::remove(file);
    EXPECT_THROW(
        views::MakeRunViews(views::TViewedRun::Huffman, file.string(), settings, {}, nullptr),
        Exception);
}

} // namespace
} // namespace cps
