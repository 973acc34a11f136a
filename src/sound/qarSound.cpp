#include "sound/qarSound.h"

#include "sound/qarSoundSyncScan.h"
#include "sound/qarSoundTestHooks.h"

#include <SDL.h>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

struct qarSoundModule {
    std::string name;
    std::vector<uint8_t> bytes;  // what the player is given
    qarSoundSyncTable syncs;
};

namespace {

// Frames rendered per libopenmpt call. A row starts on a tick boundary and a tick lasts at least
// 2.5 / 255 s (9.8 ms), so a chunk of 2.9 ms holds at most one row start: a sync is placed at
// most one chunk early.
constexpr size_t kChunk = 128;
// Silent mode renders this far ahead of the wall clock.
constexpr uint64_t kSilentAhead = 512;
// The playback thread wakes when the next sync is due, and at least this often.
constexpr int64_t kMaxSleepUs = 5000;
// How long the syncs of a play's first rows wait for the callback set after the play starts.
constexpr uint64_t kCallbackGrace = QAR_SOUND_RATE / 4;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Play {
    MIDASmodulePlayHandle id = 0;
    const qarSoundModule* module = nullptr;
    std::unique_ptr<openmpt::module_ext> player;
    openmpt::ext::interactive* interactive = nullptr;  // channel mutes; null if the build lacks it
    // Rendered for nobody (silent output, lock step without a buffer): every channel muted, so
    // the mixer only moves the samples' positions on, the cheapest interpolation, one output
    // channel. The song's timing (ticks, rows, its end) is the same either way.
    bool discarding = false;
    int32_t heardInterpolation = 0, heardRamping = 0;  // the settings restored for heard output
    MIDASsyncCallback callback = nullptr;
    // The callback is set after the play has started, so the first rows may be rendered before
    // it: their syncs are held for it while they are younger than kCallbackGrace.
    bool callbackSet = false;
    uint64_t startFrame = 0;  // output frame at which its timeline starts
    int lastOrder = -1, lastRow = -1;
    bool rowPending = false;  // lastOrder/lastRow entered at rowFrame, not yet confirmed
    uint64_t rowFrame = 0;
    // Frames its timeline runs behind the output's. Silent output renders a little ahead of the
    // clock; nothing of that is heard, so a module started there counts from the clock's now.
    uint64_t lead = 0;
    bool ended = false;     // nothing more to render
    uint64_t endFrame = 0;  // output frame at which its last sample was rendered
};

struct SyncEvent {
    uint64_t frame;  // output frame at which the row starts
    MIDASmodulePlayHandle play;
    unsigned value, order, row;
};

enum class Output { None, Device, Silent, LockStep };

struct Library {
    std::mutex lock;          // guards everything below but the atomics
    std::mutex dispatchLock;  // keeps callbacks in order when two threads dispatch
    int mixBufMs = 200;
    bool optNoSound = false, optLockStep = false;
    Output output = Output::None;
    bool background = false;
    std::vector<std::unique_ptr<Play>> plays;
    std::deque<SyncEvent> pending;  // ordered by frame
    int dispatching = 0;            // syncs taken from pending whose callbacks have not returned yet
    MIDASmodulePlayHandle nextPlay = 1;
    uint64_t framesRendered = 0;
    std::string lastError;
    std::vector<int16_t> chunk = std::vector<int16_t>(kChunk * 2);
    std::vector<int32_t> mix;
    std::vector<int16_t> advance;  // what qarSoundAdvance renders

    // Heard position. Device: the last callback's first frame and time, and the device latency.
    uint64_t cbFrame = 0, cbFrames = 0;
    int64_t cbTimeNs = 0;
    uint64_t latencyFrames = 0;
    bool cbSeen = false;
    // Device: the device's own buffer has played through once, so the output's first frame is
    // heard (until then the heard position stands at 0 with nothing heard yet).
    bool deviceHeard = false;
    // Silent: frames heard up to the last resume, and when it was.
    uint64_t silentBase = 0;
    int64_t silentResumeNs = 0;
    uint64_t heardMax = 0;  // heard never goes back

    SDL_AudioDeviceID device = 0;
    std::thread worker;
    std::atomic<bool> stopWorker{false};

    // A process that exits with the library open (exit() from anywhere) stops its threads
    // first: the playback thread is joined and the audio device closed, whose callback reads
    // this object.
    ~Library()
    {
        stopWorker = true;
        if (worker.joinable())
            worker.join();
        if (device)
            SDL_CloseAudioDevice(device);
    }
};

Library& Lib()
{
    static Library lib;
    return lib;
}

std::atomic<qarSoundObserver> gObserver{nullptr};

void Notify(qarSoundEvent event, uintptr_t id)
{
    if (qarSoundObserver observer = gObserver.load())
        observer(event, id);
}

// Frames heard now. Caller holds the lock.
uint64_t HeardLocked(Library& L)
{
    uint64_t heard = 0;
    switch (L.output) {
    case Output::LockStep: heard = L.framesRendered; break;
    case Output::Silent:
        heard = L.silentBase;
        if (L.background)
            heard += uint64_t(std::max<int64_t>(0, NowNs() - L.silentResumeNs)) * QAR_SOUND_RATE / 1000000000;
        heard = std::min(heard, L.framesRendered);
        break;
    case Output::Device:
        if (L.cbSeen) {
            // The frames handed over in the last callback play after the device's own buffer.
            const uint64_t since =
                L.background ? uint64_t(std::max<int64_t>(0, NowNs() - L.cbTimeNs)) * QAR_SOUND_RATE / 1000000000 : 0;
            const uint64_t played = L.cbFrame + std::min(since, L.cbFrames);
            heard = played > L.latencyFrames ? played - L.latencyFrames : 0;
            L.deviceHeard = L.deviceHeard || played >= L.latencyFrames;
        }
        break;
    case Output::None: break;
    }
    L.heardMax = std::max(L.heardMax, heard);
    return L.heardMax;
}

Play* FindPlay(Library& L, MIDASmodulePlayHandle id)
{
    for (auto& p : L.plays)
        if (p->id == id)
            return p.get();
    return nullptr;
}

// The sync commands of the row a play has just entered, due when its first frame is heard.
void QueueRowSyncs(Library& L, Play& p)
{
    auto it = p.module->syncs.rows.find({p.lastOrder, p.lastRow});
    if (it == p.module->syncs.rows.end())
        return;
    if (!p.callback && (p.callbackSet || p.rowFrame >= p.startFrame + kCallbackGrace))
        return;
    // After every event of the same frame or earlier: several plays render one after another.
    auto at = std::upper_bound(L.pending.begin(), L.pending.end(), p.rowFrame,
                               [](uint64_t frame, const SyncEvent& e) { return frame < e.frame; });
    for (uint8_t v : it->second)
        at = std::next(L.pending.insert(at, {p.rowFrame, p.id, v, unsigned(p.lastOrder), unsigned(p.lastRow)}));
}

// Switches a play between output someone hears and output nobody does (see Play::discarding).
void SetDiscarding(Play& p, bool discard)
{
    p.discarding = discard;
    if (p.interactive) {
        const int32_t channels = p.player->get_num_channels();
        for (int32_t c = 0; c < channels; ++c)
            p.interactive->set_channel_mute_status(c, discard);
    }
    p.player->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, discard ? 1 : p.heardInterpolation);
    p.player->set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, discard ? 0 : p.heardRamping);
}

// Renders `frames` frames of every live play, mixed, into out (may be null). Caller holds the lock.
void RenderLocked(Library& L, int16_t* out, size_t frames)
{
    if (out)
        L.mix.assign(frames * 2, 0);
    for (auto& p : L.plays) {
        if (p->discarding != !out)
            SetDiscarding(*p, !out);
        size_t done = 0;
        while (!p->ended && done < frames) {
            const size_t want = std::min(kChunk, frames - done);
            size_t got = 0;
            try {
                got = out ? p->player->read_interleaved_stereo(QAR_SOUND_RATE, want, L.chunk.data())
                          : p->player->read(QAR_SOUND_RATE, want, L.chunk.data());
            } catch (const std::exception&) {
                got = 0;
            }
            if (got == 0) {
                p->ended = true;
                p->rowPending = false;
                p->endFrame = L.framesRendered + done - std::min(p->lead, L.framesRendered + done);
                break;
            }
            // A row that began in an earlier chunk is confirmed by this one: at the song's end the
            // player reports the song's start as its position in the chunk that ends it, and
            // nothing after it.
            if (p->rowPending) {
                p->rowPending = false;
                QueueRowSyncs(L, *p);
            }
            const int order = p->player->get_current_order();
            const int row = p->player->get_current_row();
            if (got == want && (order != p->lastOrder || row != p->lastRow)) {
                p->lastOrder = order;
                p->lastRow = row;
                p->rowFrame = L.framesRendered + done - std::min(p->lead, L.framesRendered + done);
                p->rowPending = true;
            }
            if (out)
                for (size_t i = 0; i < got * 2; ++i)
                    L.mix[done * 2 + i] += L.chunk[i];
            done += got;
        }
    }
    if (out)
        for (size_t i = 0; i < frames * 2; ++i)
            out[i] = int16_t(std::clamp<int32_t>(L.mix[i], -32768, 32767));
    L.framesRendered += frames;
}

// Calls the callbacks of every sync heard by now, in order.
void Dispatch(Library& L)
{
    std::lock_guard<std::mutex> order(L.dispatchLock);
    std::vector<std::pair<MIDASsyncCallback, SyncEvent>> due;
    {
        std::lock_guard<std::mutex> g(L.lock);
        const uint64_t heard = HeardLocked(L);
        // A device's first frames are heard only once its buffer has played through.
        const bool anyHeard = L.output != Output::Device || L.deviceHeard;
        for (auto it = L.pending.begin(); anyHeard && it != L.pending.end() && it->frame <= heard;) {
            const Play* p = FindPlay(L, it->play);
            if (p && !p->callback && !p->callbackSet && heard < it->frame + kCallbackGrace) {
                ++it;  // held for the callback about to be set
                continue;
            }
            if (p && p->callback)
                due.push_back({p->callback, *it});
            it = L.pending.erase(it);
        }
        L.dispatching += int(due.size());
    }
    for (auto& [cb, e] : due)
        cb(e.value, e.order, e.row);
    std::lock_guard<std::mutex> g(L.lock);
    L.dispatching -= int(due.size());
}

void AudioCallback(void*, Uint8* stream, int len)
{
    Library& L = Lib();
    std::lock_guard<std::mutex> g(L.lock);
    const size_t frames = size_t(len) / 4;
    // Record where the heard position stands before these frames go out.
    HeardLocked(L);
    L.cbFrame = L.framesRendered;
    L.cbFrames = frames;
    L.cbTimeNs = NowNs();
    L.cbSeen = true;
    RenderLocked(L, reinterpret_cast<int16_t*>(stream), frames);
}

void WorkerLoop()
{
    Library& L = Lib();
    int64_t sleepUs = 0;
    while (!L.stopWorker.load()) {
        std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
        {
            std::lock_guard<std::mutex> g(L.lock);
            if (L.output == Output::Silent && L.background) {
                const uint64_t target = HeardLocked(L) + kSilentAhead;
                if (L.framesRendered < target)
                    RenderLocked(L, nullptr, size_t(target - L.framesRendered));
            }
        }
        Dispatch(L);
        std::lock_guard<std::mutex> g(L.lock);
        sleepUs = kMaxSleepUs;
        if (L.background && !L.pending.empty()) {
            const uint64_t heard = HeardLocked(L);
            const uint64_t due = L.pending.front().frame;
            const int64_t us = due > heard ? int64_t((due - heard) * 1000000 / QAR_SOUND_RATE) : 0;
            sleepUs = std::clamp<int64_t>(us, 500, kMaxSleepUs);
        }
    }
}

bool ReadWholeFile(const char* name, std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(name, "rb");
    if (!f)
        return false;
    bytes.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string CurrentDirectory()
{
    std::error_code ec;
    const auto p = std::filesystem::current_path(ec);
    return ec ? std::string("unknown") : p.string();
}

}  // namespace

void MIDASstartup()
{
    MIDASclose();
    Library& L = Lib();
    std::lock_guard<std::mutex> g(L.lock);
    L.mixBufMs = 200;
    L.optNoSound = L.optLockStep = false;
    L.lastError.clear();
}

int MIDASsetOption(int option, int value)
{
    Library& L = Lib();
    std::lock_guard<std::mutex> g(L.lock);
    switch (option) {
    case MIDAS_OPTION_MIXBUFLEN: L.mixBufMs = std::clamp(value, 10, 1000); return 1;
    case MIDAS_OPTION_FORCE_NO_SOUND: L.optNoSound = value != 0; return 1;
    case QAR_SOUND_OPTION_LOCK_STEP: L.optLockStep = value != 0; return 1;
    default: return 0;
    }
}

int MIDASinit()
{
    Library& L = Lib();
    if (L.output != Output::None)
        return 1;
    Output output = L.optLockStep ? Output::LockStep : L.optNoSound ? Output::Silent : Output::Device;
    if (output == Output::Device) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::lock_guard<std::mutex> g(L.lock);
            L.lastError = std::string("No audio output: ") + SDL_GetError();
            return 0;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = QAR_SOUND_RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        // A device buffer of about a quarter of the mixing buffer length, a power of two.
        const int target = QAR_SOUND_RATE * L.mixBufMs / 1000 / 4;
        int samples = 256;
        while (samples * 2 <= target && samples < 4096)
            samples *= 2;
        want.samples = Uint16(samples);
        want.callback = AudioCallback;
        const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (dev == 0) {
            std::lock_guard<std::mutex> g(L.lock);
            L.lastError = std::string("No audio output: ") + SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return 0;
        }
        std::lock_guard<std::mutex> g(L.lock);
        L.device = dev;
        L.latencyFrames = have.samples;
    }
    {
        std::lock_guard<std::mutex> g(L.lock);
        L.output = output;
        L.background = false;
        L.framesRendered = L.heardMax = L.silentBase = 0;
        L.cbSeen = false;
        L.deviceHeard = false;
        L.pending.clear();
    }
    if (output != Output::LockStep) {
        L.stopWorker = false;
        L.worker = std::thread(WorkerLoop);
    }
    return 1;
}

int MIDASstartBackgroundPlay(int)
{
    Library& L = Lib();
    std::unique_lock<std::mutex> g(L.lock);
    if (L.output == Output::None)
        return 0;
    if (L.background)
        return 1;
    if (L.output == Output::Silent) {
        L.silentBase = HeardLocked(L);
        L.silentResumeNs = NowNs();
    }
    L.background = true;
    const SDL_AudioDeviceID dev = L.device;
    g.unlock();  // SDL takes the device's lock, which a running callback holds while it waits for ours
    if (dev)
        SDL_PauseAudioDevice(dev, 0);
    return 1;
}

int MIDASstopBackgroundPlay()
{
    Library& L = Lib();
    std::unique_lock<std::mutex> g(L.lock);
    if (!L.background)
        return 1;
    L.silentBase = HeardLocked(L);
    L.background = false;
    const SDL_AudioDeviceID dev = L.device;
    // SDL_PauseAudioDevice waits for a running callback, which takes our lock: let go first.
    g.unlock();
    if (dev)
        SDL_PauseAudioDevice(dev, 1);
    return 1;
}

int MIDASpoll()
{
    Library& L = Lib();
    Dispatch(L);
    return 1;
}

MIDASmodule MIDASloadModule(const char* fileName)
{
    Library& L = Lib();
    const std::string name = fileName ? fileName : "";
    auto fail = [&](const std::string& message) -> MIDASmodule {
        std::lock_guard<std::mutex> g(L.lock);
        L.lastError = message;
        return nullptr;
    };
    auto module = std::make_unique<qarSoundModule>();
    module->name = name;
    if (name.empty() || !ReadWholeFile(name.c_str(), module->bytes))
        return fail("Can't open file " + name + " (the program's current directory is " + CurrentDirectory() + ")");
    std::vector<uint8_t> original;
    original.swap(module->bytes);
    std::string error;
    if (!qarSoundScanSyncs(original, name, module->syncs, module->bytes, error))
        return fail(error);
    try {
        openmpt::module probe(module->bytes);
    } catch (const std::exception& e) {
        return fail("Load error on file " + name + ": " + e.what());
    }
    Notify(qarSoundEvent::ModuleLoaded, reinterpret_cast<uintptr_t>(module.get()));
    return module.release();
}

int MIDASfreeModule(MIDASmodule module)
{
    if (!module)
        return 0;
    Library& L = Lib();
    {
        std::lock_guard<std::mutex> g(L.lock);
        for (auto& p : L.plays)
            if (p->module == module)
                return 0;  // still playing: stop it first
    }
    Notify(qarSoundEvent::ModuleFreed, reinterpret_cast<uintptr_t>(module));  // the observer only compares it
    delete module;
    return 1;
}

MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, int loop)
{
    if (!module)
        return 0;
    auto play = std::make_unique<Play>();
    play->module = module;
    try {
        play->player = std::make_unique<openmpt::module_ext>(module->bytes);
        play->interactive =
            static_cast<openmpt::ext::interactive*>(play->player->get_interface(openmpt::ext::interactive_id));
    } catch (const std::exception&) {
        return 0;
    }
    play->player->set_repeat_count(loop ? -1 : 0);
    // The song stops at its last row (no fade-out of the notes' tails).
    play->player->ctl_set_text("play.at_end", "stop");
    // No dither noise: the same module renders the same samples on every run (capture relies on it).
    play->player->ctl_set_integer("dither", 0);
    Library& L = Lib();
    MIDASmodulePlayHandle id = 0;
    {
        std::lock_guard<std::mutex> g(L.lock);
        play->heardInterpolation = play->player->get_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH);
        play->heardRamping = play->player->get_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH);
        play->id = L.nextPlay++;
        if (L.output == Output::Silent) {
            const uint64_t heard = HeardLocked(L);
            play->lead = L.framesRendered > heard ? L.framesRendered - heard : 0;
        }
        play->startFrame = L.framesRendered - play->lead;
        id = play->id;
        L.plays.push_back(std::move(play));
    }
    Notify(qarSoundEvent::PlayStarted, id);
    return id;
}

int MIDASsetMusicSyncCallback(MIDASmodulePlayHandle id, MIDASsyncCallback callback)
{
    Library& L = Lib();
    std::lock_guard<std::mutex> g(L.lock);
    Play* p = FindPlay(L, id);
    if (!p)
        return 0;
    p->callback = callback;
    p->callbackSet |= callback != nullptr;
    return 1;
}

int MIDASstopModule(MIDASmodulePlayHandle id)
{
    Library& L = Lib();
    {
        std::lock_guard<std::mutex> order(L.dispatchLock);  // no callback of this play after we return
        std::lock_guard<std::mutex> g(L.lock);
        auto it = std::find_if(L.plays.begin(), L.plays.end(), [&](auto& p) { return p->id == id; });
        if (it == L.plays.end())
            return 0;
        L.plays.erase(it);
        std::erase_if(L.pending, [&](const SyncEvent& e) { return e.play == id; });
    }
    Notify(qarSoundEvent::PlayStopped, id);
    return 1;
}

int MIDASclose()
{
    Library& L = Lib();
    if (L.worker.joinable()) {
        L.stopWorker = true;
        L.worker.join();
    }
    SDL_AudioDeviceID dev = 0;
    {
        std::lock_guard<std::mutex> g(L.lock);
        dev = L.device;
        L.device = 0;
    }
    if (dev) {
        SDL_CloseAudioDevice(dev);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> g(L.lock);
        L.plays.clear();
        L.pending.clear();
        wasOpen = L.output != Output::None;
        L.output = Output::None;
        L.background = false;
    }
    if (wasOpen)
        Notify(qarSoundEvent::Closed, 0);
    return 1;
}

void qarSoundSetObserver(qarSoundObserver observer) { gObserver.store(observer); }

std::string MIDASgetLastError()
{
    Library& L = Lib();
    std::lock_guard<std::mutex> g(L.lock);
    return L.lastError;
}

void qarSoundRenderLockStep(int16_t* out, size_t frames)
{
    Library& L = Lib();
    {
        std::lock_guard<std::mutex> g(L.lock);
        if (L.output != Output::LockStep || !L.background) {
            if (out)
                std::fill(out, out + frames * 2, int16_t(0));
            return;
        }
        RenderLocked(L, out, frames);
    }
    Dispatch(L);
}

void qarSoundAdvance(size_t frames)
{
    Library& L = Lib();
    {
        std::lock_guard<std::mutex> g(L.lock);
        if (L.background || (L.output != Output::Device && L.output != Output::Silent))
            return;
        // Mixed as heard (and thrown away): a song rendered for nobody is mixed more cheaply,
        // but does not come out of it in the same state.
        L.advance.resize(frames * 2);
        RenderLocked(L, L.advance.data(), frames);
        // Heard at once: the heard position never goes back, so the output resumes from here.
        L.heardMax = std::max(L.heardMax, L.framesRendered);
        L.silentBase = L.heardMax;
    }
    Dispatch(L);
}

double qarSoundFileSeconds(const char* fileName)
{
    std::vector<uint8_t> bytes, playCopy;
    qarSoundSyncTable syncs;
    std::string error;
    if (!fileName || !ReadWholeFile(fileName, bytes) || !qarSoundScanSyncs(bytes, fileName, syncs, playCopy, error))
        return 0;
    try {
        return openmpt::module(playCopy).get_duration_seconds();
    } catch (const std::exception&) {
        return 0;
    }
}

double qarSoundLastSyncSeconds(MIDASmodule module, unsigned parameter)
{
    if (!module)
        return -1;
    // The table is ordered by place in the song: the last match is the last one heard.
    const std::pair<int, int>* last = nullptr;
    for (const auto& [place, values] : module->syncs.rows)
        if (std::find(values.begin(), values.end(), uint8_t(parameter)) != values.end())
            last = &place;
    if (!last)
        return -1;
    try {
        openmpt::module player(module->bytes);
        return player.set_position_order_row(last->first, last->second);
    } catch (const std::exception&) {
        return -1;
    }
}

bool qarSoundIsPlaying(MIDASmodulePlayHandle id)
{
    Library& L = Lib();
    std::lock_guard<std::mutex> g(L.lock);
    Play* p = FindPlay(L, id);
    if (!p)
        return false;
    if (!p->ended || HeardLocked(L) < p->endFrame)
        return true;
    // Heard to its end: still playing until its last syncs have reached their callbacks, so
    // that a caller waiting for the end never misses one.
    if (L.dispatching > 0)
        return true;
    return std::any_of(L.pending.begin(), L.pending.end(), [id](const SyncEvent& e) { return e.play == id; });
}

uint64_t qarSoundFramesHeard()
{
    Library& L = Lib();
    std::lock_guard<std::mutex> g(L.lock);
    return HeardLocked(L);
}
