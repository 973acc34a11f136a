// The mix as the demo plays it: each module rendered through the sound library in lock step (the
// program's own output: 44.1 kHz stereo, its player settings), the main module heard until a
// frame after its hand-over command, when the demo sequence stops it, the drum module to its end.
#include "Timeline.h"
#include "music/Songs.h"
#include "sound/qarSound.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

std::atomic<size_t> gSyncsHeard{0};
void CountSync(unsigned, unsigned, unsigned) { ++gSyncsHeard; }

constexpr size_t kChunk = QAR_SOUND_RATE / 100;  // 10 ms
// The sequence tests its flags once a frame: at 10 frames a second the hand-over row is heard for
// up to 100 ms before the main module stops.
constexpr size_t kHeardAfterHandOver = QAR_SOUND_RATE / 10;

// Interleaved stereo frames of a module as the program hears it: until `stopAfterSyncs`
// commands have been heard and kHeardAfterHandOver more, or to the module's end.
std::vector<int16_t> PlayAsTheDemo(const std::vector<uint8_t>& bytes, const std::string& name, size_t stopAfterSyncs)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    MIDASstartup();
    MIDASsetOption(QAR_SOUND_OPTION_LOCK_STEP, 1);
    EXPECT_TRUE(MIDASinit());
    MIDASstartBackgroundPlay(0);
    MIDASmodule module = MIDASloadModule(path.string().c_str());
    EXPECT_NE(module, nullptr) << MIDASgetLastError();
    const MIDASmodulePlayHandle play = MIDASplayModule(module, 0);
    gSyncsHeard = 0;
    MIDASsetMusicSyncCallback(play, CountSync);
    std::vector<int16_t> pcm;
    std::vector<int16_t> chunk(kChunk * 2);
    size_t after = 0;
    while (qarSoundIsPlaying(play) && after < kHeardAfterHandOver && pcm.size() < size_t(QAR_SOUND_RATE) * 2 * 600) {
        qarSoundRenderLockStep(chunk.data(), kChunk);
        pcm.insert(pcm.end(), chunk.begin(), chunk.end());
        if (gSyncsHeard >= stopAfterSyncs)
            after += kChunk;
    }
    MIDASstopModule(play);
    MIDASfreeModule(module);
    MIDASstopBackgroundPlay();
    MIDASclose();
    std::filesystem::remove(path);
    return pcm;
}

struct HeardModule {
    const char* name;
    std::vector<int16_t> pcm;
};

const std::vector<HeardModule>& Heard()
{
    static const std::vector<HeardModule> heard = [] {
        std::vector<HeardModule> h;
        h.push_back({"f_brixo2.xm",
                     PlayAsTheDemo(WriteXm(ComposeMainSong()), "f_brixo2.xm", MainTimeline().AllSyncs().size())});
        // the drum module to its last row's end (the last chunk may run past it in silence)
        std::vector<int16_t> drums = PlayAsTheDemo(WriteXm(ComposeDrumSong()), "drums.xm", SIZE_MAX);
        drums.resize(
            std::min(drums.size(), 2 * size_t(std::lround(DrumTimeline().LengthMs() * QAR_SOUND_RATE / 1000.0))));
        h.push_back({"drums.xm", std::move(drums)});
        return h;
    }();
    return heard;
}

// Energy of (left - right) below that of (left + right), in dB, over frames [from, to).
double SideBelowMidDb(const std::vector<int16_t>& pcm, size_t from, size_t to)
{
    double side = 0.0, mid = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double l = pcm[2 * i], r = pcm[2 * i + 1];
        side += (l - r) * (l - r);
        mid += (l + r) * (l + r);
    }
    return 10.0 * std::log10((side + 1e-9) / (mid + 1e-9));
}

// Level of frames [from, to) in dB of full scale: RMS of both sides, and the peak.
double RmsDbfs(const std::vector<int16_t>& pcm, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = 2 * from; i < 2 * to; ++i)
        s += double(pcm[i]) * pcm[i];
    return 10.0 * std::log10(s / double(2 * (to - from)) / (32768.0 * 32768.0) + 1e-20);
}
double PeakDbfs(const std::vector<int16_t>& pcm, size_t from, size_t to)
{
    int peak = 0;
    for (size_t i = 2 * from; i < 2 * to; ++i)
        peak = std::max(peak, std::abs(int(pcm[i])));
    return 20.0 * std::log10(peak / 32768.0 + 1e-10);
}

TEST(Mix, BothModulesPlayInStereoUnderFullScale)
{
    for (const HeardModule& m : Heard()) {
        SCOPED_TRACE(m.name);
        const size_t frames = m.pcm.size() / 2;
        ASSERT_GT(frames, size_t(QAR_SOUND_RATE) * 60);
        // a mono mix has its left minus right 22-27 dB below the sum; a panned one some 10 dB
        EXPECT_GT(SideBelowMidDb(m.pcm, 0, frames), -16.0);
        // and no passage of ten seconds falls back to mono
        const size_t ten = size_t(QAR_SOUND_RATE) * 10;
        for (size_t from = 0; from + ten <= frames; from += ten)
            EXPECT_GT(SideBelowMidDb(m.pcm, from, from + ten), -19.0) << "at " << from / QAR_SOUND_RATE << " s";
        EXPECT_LT(PeakDbfs(m.pcm, 0, frames), -1.0);
    }
}

// The last note of each module rings out: the level falls window by window, nothing is chopped
// off at a sample's end or the song's, and the last quarter second is silent.
TEST(Mix, EachModuleRingsOutToSilenceBeforeItStops)
{
    for (const HeardModule& m : Heard()) {
        SCOPED_TRACE(m.name);
        const size_t frames = m.pcm.size() / 2;
        const size_t quarter = QAR_SOUND_RATE / 4;
        EXPECT_LT(PeakDbfs(m.pcm, frames - quarter, frames), -60.0);
        // 25 ms windows over the last three seconds: a drop of more than 18 dB from one to the
        // next, where there was sound to hear, is a cut
        const size_t window = QAR_SOUND_RATE / 40;
        double before = RmsDbfs(m.pcm, frames - 3 * QAR_SOUND_RATE, frames - 3 * QAR_SOUND_RATE + window);
        for (size_t from = frames - 3 * QAR_SOUND_RATE + window; from + window <= frames; from += window) {
            const double level = RmsDbfs(m.pcm, from, from + window);
            if (before > -50.0) {
                EXPECT_GT(level, before - 18.0)
                    << "cut " << double(frames - from) / QAR_SOUND_RATE << " s before the end";
            }
            before = level;
        }
    }
}

}  // namespace
