#pragma once
// The progress line of headless and capture runs on a terminal: the bar, demo time done and in
// all, the part being drawn, the speed against real time and the time left, redrawn in place at
// most ten times a second. Nothing is written when the output is not a terminal (a pipe, a
// file), so logs stay clean.

#include <chrono>
#include <string>

class DemoProgress {
public:
    // Draws on `fd` when it is a terminal; `force` draws there in any case (80 columns when the
    // width cannot be asked).
    explicit DemoProgress(int fd = 2, bool force = false);

    bool Active() const { return active_; }
    // Demo seconds in all (0: not known; the line then shows no bar and no time left).
    void SetTotal(double seconds) { total_ = seconds; }
    double Total() const { return total_; }
    // Demo seconds done and the part under way. Draws at the first call and then when 100 ms
    // of real time have passed since the last drawing.
    void Update(double done, const std::string& part);
    // The speed is measured again from the next Update on.
    void Restart() { started_ = false; }
    // Erases the line, so that other output starts on a clean line; the next Update draws again.
    void Clear();
    // Erases the line for good.
    void Finish();

    // The line for a terminal `columns` wide: at most columns - 1 characters. speed: demo seconds
    // per real second (0: not known yet).
    static std::string Line(double done, double total, const std::string& part, double speed, int columns);

private:
    int Columns() const;
    void Write(const std::string& text);

    int fd_;
    bool active_;
    bool shown_ = false;
    double total_ = 0;
    bool started_ = false;
    std::chrono::steady_clock::time_point realStart_, lastDrawn_;
    double doneAtStart_ = 0;
};
