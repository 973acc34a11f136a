#include "music/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace synth {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The kit as the audience sees a right-handed drummer: hi-hats and the crash to the right, ride
// and china to the left, the toms falling from right to left (the songs pan each tom), kick
// and snare in the middle.
constexpr int kPanSnare = 120;
constexpr int kPanHats = 184;
constexpr int kPanRide = 76;
constexpr double kDt = 1.0 / kRate;

// Deterministic white noise in [-1, 1) (xorshift32).
class Noise {
public:
    // Xorshift can't leave zero, so a zero seed is replaced by 1.
    explicit Noise(uint32_t seed) : s_(seed ? seed : 1) {}
    double Next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return double(s_ >> 8) / 8388608.0 - 1.0;
    }

private:
    uint32_t s_;
};

// One-pole low-pass: y += a (x - y), a = 1 - e^(-2 pi fc / rate).
class OnePole {
public:
    explicit OnePole(double fc) { Set(fc); }
    void Set(double fc) { a_ = 1.0 - std::exp(-kTwoPi * fc / kRate); }
    double Low(double x) { return y_ += a_ * (x - y_); }
    // Advances the same state as Low, so call just one of the two, once per sample.
    double High(double x) { return x - Low(x); }

private:
    double a_ = 0.0;
    double y_ = 0.0;
};

// Chamberlin state-variable filter (stable for fc below about rate / 6).
class Svf {
public:
    void Run(double x, double fc, double damping)
    {
        // The cap keeps f below about 0.93, inside the filter's stable range.
        const double f = 2.0 * std::sin(std::numbers::pi * std::min(fc, kRate / 6.5) / kRate);
        // The order matters: low takes the band of the previous sample, high takes the new low,
        // and band takes the new high.
        low += f * band;
        high = x - low - damping * band;
        band += f * high;
    }
    double low = 0.0, band = 0.0, high = 0.0;
};

// Band-limited saw and square of one period starting at `phase`: sums of harmonics below
// 0.45 of the recording rate.
double Saw(double phase, double hz)
{
    // A cycle of 256 samples gets 115 harmonics (0.45 * 256 = 115.2). Much higher ones would fold
    // back as false tones.
    const int harmonics = std::max(1, int(0.45 * kRate / hz));
    double s = 0.0;
    for (int k = 1; k <= harmonics; ++k)
        s += std::sin(k * phase) / k;
    return s * (2.0 / std::numbers::pi);
}
double Square(double phase, double hz)
{
    const int harmonics = std::max(1, int(0.45 * kRate / hz));
    double s = 0.0;
    for (int k = 1; k <= harmonics; k += 2)
        s += std::sin(k * phase) / k;
    return s * (4.0 / std::numbers::pi);
}

// Six detuned square waves: the metallic core of hats and cymbals.
double Metal(double t, double scale)
{
    static const double kHz[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double s = 0.0;
    for (double hz : kHz)
        s += std::sin(kTwoPi * hz * scale * t) >= 0.0 ? 1.0 : -1.0;
    return s / 6.0;
}

// Scales to `peak` of full scale. A one-shot's last sixth (at least 5 ms) fades out along a
// half cosine, so its tail dies away into silence instead of stopping where the buffer ends.
std::vector<int16_t> ToPcm(std::vector<double> v, double peak, bool fadeEnd = true)
{
    double m = 1e-9;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    const size_t fade = fadeEnd ? std::min(v.size(), std::max<size_t>(kRate / 200, v.size() / 6)) : 0;
    std::vector<int16_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        double g = peak * 32767.0 / m;
        // g *= (1 + cos(pi * k / fade)) / 2 over the last `fade` samples, k counting from 0
        if (fade && i + fade >= v.size())
            g *= 0.5 + 0.5 * std::cos(std::numbers::pi * double(i + fade - v.size() + 1) / double(fade));
        out[i] = int16_t(std::lround(std::clamp(v[i] * g, -32767.0, 32767.0)));
    }
    return out;
}

XmInstrument OneShot(const char* name, std::vector<double> v, double peak, int volume, int panning = 128,
                     bool eightBit = false)
{
    XmInstrument in;
    in.name = name;
    XmSample s;
    s.name = name;
    s.pcm = ToPcm(std::move(v), peak);
    s.sixteenBit = !eightBit;
    s.volume = volume;
    s.panning = panning;
    XmTuneSample(s, kRate, 261.6255653);  // natural speed at C-4
    in.samples.push_back(std::move(s));
    return in;
}

std::vector<double> Buffer(double seconds) { return std::vector<double>(size_t(seconds * kRate)); }

}  // namespace

XmInstrument Kick()
{
    auto v = Buffer(0.5);
    Noise n(11);
    // The phase is summed step by step because the pitch changes; sin(2 pi f t) with a moving f
    // would sweep wrongly.
    double phase = 0.0;
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        // pitch falls from 160 Hz to 45 Hz; body decays, a short click marks the beater
        phase += kTwoPi * (45.0 + 115.0 * std::exp(-t * 28.0)) * kDt;
        const double body = std::sin(phase) * std::exp(-t * 6.5);
        const double click = n.Next() * std::exp(-t * 400.0) * 0.35;
        // tanh flattens the peaks, so the 1.8 changes the tone and not just the loudness.
        v[i] = std::tanh(1.8 * (body + click));
    }
    return OneShot("kick", std::move(v), 0.95, 64);
}

static std::vector<double> SnareBody(double seconds, double noiseDecay, double crack, uint32_t seed)
{
    auto v = Buffer(seconds);
    Noise n(seed);
    OnePole hp(900.0);
    Svf bp;
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        const double tone =
            (std::sin(kTwoPi * 185.0 * t) * 0.7 + std::sin(kTwoPi * 330.0 * t) * 0.3) * std::exp(-t * 22.0);
        const double noise = hp.High(n.Next());
        bp.Run(noise, 3200.0, 0.8);
        const double wires = (noise * 0.6 + bp.band * crack) * std::exp(-t * noiseDecay);
        v[i] = tone * 0.8 + wires;
    }
    return v;
}

XmInstrument Snare() { return OneShot("snare", SnareBody(0.35, 13.0, 0.9, 23), 0.9, 60, kPanSnare); }
XmInstrument SnareSoft() { return OneShot("snare soft", SnareBody(0.2, 24.0, 0.3, 29), 0.55, 48, kPanSnare); }

XmInstrument Clap()
{
    auto v = Buffer(0.3);
    Noise n(31);
    Svf bp;
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        // three quick bursts, then the room's tail
        double env = std::exp(-t * 18.0) * 0.5;
        for (double start : {0.0, 0.011, 0.022})
            if (t >= start)
                env += std::exp(-(t - start) * 180.0);
        bp.Run(n.Next(), 1300.0, 0.7);
        v[i] = bp.band * env;
    }
    return OneShot("clap", std::move(v), 0.8, 50, 140);
}

static std::vector<double> Hat(double seconds, double decay, uint32_t seed)
{
    auto v = Buffer(seconds);
    Noise n(seed);
    // Two high-passes in series cut the lows more steeply than one. At scale 1.9 the metal's
    // fundamentals lie between 390 and 1520 Hz, so it is mainly their overtones that pass.
    OnePole hp1(5500.0), hp2(5500.0);
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        const double x = Metal(t, 1.9) * 0.6 + n.Next() * 0.5;
        v[i] = hp2.High(hp1.High(x)) * std::exp(-t * decay);
    }
    return v;
}

XmInstrument HatClosed() { return OneShot("hihat closed", Hat(0.12, 55.0, 41), 0.7, 40, kPanHats); }
XmInstrument HatClosedSoft() { return OneShot("hihat soft", Hat(0.08, 80.0, 43), 0.45, 32, kPanHats); }
XmInstrument HatOpen() { return OneShot("hihat open", Hat(0.6, 6.5, 47), 0.7, 40, kPanHats); }

XmInstrument Tom(double pitchHz, const char* name, int panning)
{
    auto v = Buffer(0.6);
    Noise n(uint32_t(pitchHz * 7));
    double phase = 0.0;
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        phase += kTwoPi * pitchHz * (1.0 + 0.55 * std::exp(-t * 18.0)) * kDt;
        v[i] = std::tanh(1.4 * std::sin(phase) * std::exp(-t * 6.0)) + n.Next() * std::exp(-t * 70.0) * 0.25;
    }
    return OneShot(name, std::move(v), 0.85, 56, panning);
}

static std::vector<double> Cymbal(double seconds, double decay, double scale, double noiseMix, double cutoff,
                                  uint32_t seed)
{
    auto v = Buffer(seconds);
    Noise n(seed);
    OnePole hp1(cutoff), hp2(cutoff);
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        const double x = Metal(t, scale) * (1.0 - noiseMix) + n.Next() * noiseMix;
        const double env = std::exp(-t * decay) * (1.0 - std::exp(-t * 400.0)) + std::exp(-t * 40.0) * 0.6;
        v[i] = hp2.High(hp1.High(x)) * env;
    }
    return v;
}

XmInstrument Crash() { return OneShot("crash", Cymbal(2.2, 2.0, 2.7, 0.55, 3000.0, 53), 0.8, 46, 168); }
XmInstrument China() { return OneShot("china", Cymbal(1.5, 3.0, 1.4, 0.4, 1800.0, 59), 0.8, 42, 72); }

XmInstrument Ride()
{
    auto v = Cymbal(1.5, 2.4, 3.3, 0.25, 4000.0, 61);
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        v[i] += (std::sin(kTwoPi * 612.0 * t) * 0.08 + std::sin(kTwoPi * 1489.0 * t) * 0.05) * std::exp(-t * 5.0);
    }
    return OneShot("ride", std::move(v), 0.6, 40, kPanRide);
}

XmInstrument RideBell()
{
    auto v = Cymbal(1.4, 2.6, 3.3, 0.15, 3500.0, 67);
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        v[i] += (std::sin(kTwoPi * 741.0 * t) * 0.5 + std::sin(kTwoPi * 1817.0 * t) * 0.3 +
                 std::sin(kTwoPi * 2702.0 * t) * 0.2) *
                std::exp(-t * 3.5);
    }
    return OneShot("ride bell", std::move(v), 0.6, 40, kPanRide);
}

XmInstrument StickClick()
{
    auto v = Buffer(0.06);
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        v[i] = (std::sin(kTwoPi * 2450.0 * t) + std::sin(kTwoPi * 3710.0 * t) * 0.6) * std::exp(-t * 110.0);
    }
    return OneShot("sticks", std::move(v), 0.6, 48, 128, true);
}

XmInstrument Cowbell()
{
    auto v = Buffer(0.4);
    Svf bp;
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        const double x =
            (std::sin(kTwoPi * 540.0 * t) >= 0 ? 0.5 : -0.5) + (std::sin(kTwoPi * 800.0 * t) >= 0 ? 0.5 : -0.5);
        bp.Run(x, 900.0, 0.5);
        v[i] = bp.band * (std::exp(-t * 9.0) * 0.7 + std::exp(-t * 60.0) * 0.3);
    }
    return OneShot("cowbell", std::move(v), 0.6, 40, 100, true);
}

XmInstrument WoodBlock()
{
    auto v = Buffer(0.12);
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        v[i] = std::sin(kTwoPi * 1150.0 * t) * std::exp(-t * 55.0);
    }
    return OneShot("wood block", std::move(v), 0.6, 44, 160, true);
}

XmInstrument Shaker()
{
    auto v = Buffer(0.15);
    Noise n(71);
    OnePole hp(4000.0);
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        v[i] = hp.High(n.Next()) * (1.0 - std::exp(-t * 120.0)) * std::exp(-t * 30.0);
    }
    return OneShot("shaker", std::move(v), 0.5, 36, 200, true);
}

XmInstrument Riser()
{
    auto v = Buffer(1.75);
    Noise n(79);
    Svf bp;
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = i * kDt;
        // 1.75 must match the buffer length for u to reach 1. Halfway, the filter is at 1150 Hz
        // and the level factor at a quarter. The sound stops near its loudest, so it relies on the
        // fade in ToPcm.
        const double u = t / 1.75;
        bp.Run(n.Next(), 400.0 + 3000.0 * u * u, 0.5);
        v[i] = bp.band * u * u;
    }
    return OneShot("riser", std::move(v), 0.7, 40, 128, true);
}

// A looped melodic instrument: `period` samples of one waveform cycle at the recording rate.
static XmInstrument Looped(const char* name, std::vector<double> v, int loopStart, double contentHz, double peak,
                           int volume)
{
    XmInstrument in;
    in.name = name;
    XmSample s;
    s.name = name;
    s.pcm = ToPcm(std::move(v), peak, false);
    s.loopStart = loopStart;
    s.loopLength = int(s.pcm.size()) - loopStart;
    s.volume = volume;
    XmTuneSample(s, kRate, contentHz);
    in.samples.push_back(std::move(s));
    return in;
}

XmInstrument Bass()
{
    // 256-sample cycle (86.13 Hz); the filter closes over the first 0.25 s and then holds, so the
    // last cycle, once the filter has settled, loops without a seam.
    constexpr int kPeriod = 256;
    const double hz = double(kRate) / kPeriod;
    std::vector<double> cycle(kPeriod);
    for (int i = 0; i < kPeriod; ++i) {
        const double ph = kTwoPi * i / kPeriod;
        cycle[size_t(i)] = Saw(ph, hz) * 0.7 + Square(ph, hz) * 0.35;
    }
    constexpr int kAttack = 22, kSettle = 24;
    std::vector<double> v(size_t(kPeriod) * (kAttack + kSettle));
    Svf f;
    for (size_t i = 0; i < v.size(); ++i) {
        // Time stops after 22 cycles, which holds the cutoff near 420 Hz. The other 24 let the
        // filter settle, and only the last of the 46, from sample 11520, loops.
        const double t = std::min<double>(double(i), double(kAttack * kPeriod)) * kDt;
        f.Run(cycle[i % kPeriod], 380.0 + 2400.0 * std::exp(-t * 16.0), 0.5);
        v[i] = f.low;
    }
    XmInstrument in = Looped("bass", std::move(v), kPeriod * (kAttack + kSettle - 1), hz, 0.9, 60);
    // Points are tick and level, up to 64. The level falls to 46 at index 2, the sustain point,
    // and holds there until key-off.
    in.volumeEnvelope = {{0, 64}, {8, 56}, {40, 46}};
    in.sustainPoint = 2;
    in.fadeout = 0xA00;
    return in;
}

XmInstrument Pad()
{
    // One second that loops: every voice is a whole number of hertz, so each completes whole
    // cycles in the loop. Five saws around 262 Hz beat slowly against each other.
    static const double kVoices[] = {259.0, 261.0, 262.0, 263.0, 265.0, 131.0};
    std::vector<double> v(kRate);
    Noise n(83);
    for (double hz : kVoices) {
        // A random phase from 0 to 2 pi keeps the voices from peaking together at the loop start.
        const double phase0 = (n.Next() + 1.0) * std::numbers::pi;
        const int harmonics = std::max(1, int(0.4 * kRate / hz));
        for (int k = 1; k <= harmonics; ++k) {
            const double amp = (hz < 200 ? 0.6 : 1.0) / k;
            const double w = kTwoPi * hz * k * kDt;
            // Scaling phase0 by k shifts all harmonics by the same time, so the saw keeps its
            // shape.
            for (size_t i = 0; i < v.size(); ++i)
                v[i] += amp * std::sin(w * double(i) + phase0 * k);
        }
    }
    // soften with a low-pass run around the loop twice, so the loop point carries its state
    OnePole lp(2200.0);
    std::vector<double> out(v.size());
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < v.size(); ++i)
            out[i] = lp.Low(v[i]);
    XmInstrument in = Looped("pad", std::move(out), 0, 262.0, 0.8, 44);
    in.volumeEnvelope = {{0, 0}, {24, 64}, {60, 52}};
    in.sustainPoint = 2;
    in.fadeout = 0x140;
    in.vibratoDepth = 2;
    in.vibratoRate = 6;
    in.vibratoSweep = 60;
    return in;
}

XmInstrument Lead()
{
    // 8192 samples hold 128 and 129 cycles: two voices 13 cents apart, a seamless loop.
    constexpr int kLength = 8192;
    const double base = double(kRate) / kLength;
    std::vector<double> v(kLength);
    for (int i = 0; i < kLength; ++i) {
        // The voices differ by one cycle per loop, so their beating also completes exactly once.
        const double a = kTwoPi * 128.0 * i / kLength, b = kTwoPi * 129.0 * i / kLength;
        v[size_t(i)] = Saw(a, base * 128) * 0.5 + Square(b, base * 129) * 0.3 + Saw(b, base * 129) * 0.25;
    }
    OnePole lp(4500.0);
    std::vector<double> out(v.size());
    // The first pass is overwritten by the second. It serves to leave the filter in its
    // end-of-loop state, from which the second pass starts.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < v.size(); ++i)
            out[i] = lp.Low(v[i]);
    XmInstrument in = Looped("lead", std::move(out), 0, base * 128.5, 0.8, 40);
    in.volumeEnvelope = {{0, 64}, {6, 52}, {30, 44}};
    in.sustainPoint = 2;
    in.fadeout = 0x300;
    in.vibratoDepth = 3;
    in.vibratoRate = 10;
    in.vibratoSweep = 40;
    return in;
}

XmInstrument Pluck()
{
    constexpr int kPeriod = 64;
    const double hz = double(kRate) / kPeriod;
    std::vector<double> v(kPeriod);
    for (int i = 0; i < kPeriod; ++i) {
        const double ph = kTwoPi * i / kPeriod;
        v[size_t(i)] = Saw(ph, hz) * 0.7 + Square(ph, hz) * 0.2;
    }
    XmInstrument in = Looped("pluck", std::move(v), 0, hz, 0.8, 36);
    // The one-cycle loop never decays by itself; these points bring a held note to silence at tick
    // 40.
    in.volumeEnvelope = {{0, 64}, {3, 44}, {10, 22}, {24, 8}, {40, 0}};
    in.fadeout = 0x800;
    return in;
}

// Carries a name but no samples, so it has no sound of its own.
XmInstrument Empty(const char* name)
{
    XmInstrument in;
    in.name = name;
    return in;
}

}  // namespace synth
