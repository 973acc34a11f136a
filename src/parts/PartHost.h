#pragma once
// PartHost: what the parts ask of the program that runs them. The parts sit below the program and
// never name it: the program installs its host at start-up (its run, which knows the window, the
// quit request, the end of the run and the virtual clock), and every wait on the music and every
// step of the sequence goes through the host installed. Until one is installed (tests, tools and
// benchmarks that play parts on their own) the plain host serves: a wait turn sleeps 2 ms, nothing
// is polled and no phase is reported.

#include <string>

class PartHost {
public:
    virtual ~PartHost() = default;

    // One turn of a wait on the music: time passes (a short sleep, or one frame of virtual time,
    // which also moves the music on). May throw to end the run.
    virtual void Idle();
    // Between the loading steps: events, the quit request and the end of the run, with no time
    // passing. May throw to end the run.
    virtual void Poll() {}
    // The sequence's phases (the splash, then each part): BeginPhase ends the phase under way and
    // starts the next, EndPhase ends the one under way.
    virtual void BeginPhase(const std::string& name) {}
    virtual void EndPhase() {}
    // True when the sequence prints how long its loading took (headless, capture, verbose runs).
    virtual bool ReportsTimes() const { return false; }
};

// The host installed, or the plain host when there is none.
PartHost& PartCurrentHost();
// Installs host (not owned; null: the plain host again). Main thread, outside the parts' loops.
void PartSetHost(PartHost* host);
