/*
 * Composes one line of text and redraws it in place on a terminal. Update limits the rate and
 * measures the speed, Line builds the text from its arguments alone, and Write sends it to the
 * descriptor. The first Update after construction or Restart sets the origin for the speed; shown_
 * records whether there is a line to erase.
 */
#include "app/DemoProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// m:ss, or h:mm:ss from an hour on.
std::string Clock(double seconds)
{
    // Rounded before it is split, so 59.6 gives 1:00 and not 0:60.
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

DemoProgress::DemoProgress(int fd, bool force) : fd_(fd), active_(force || isatty(fd) == 1) {}

int DemoProgress::Columns() const
{
    winsize size{};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string DemoProgress::Line(double done, double total, const std::string& part, double speed, int columns)
{
    if (total > 0)
        done = std::min(done, total);
    std::string text = Clock(done);
    if (total > 0)
        text += " / " + Clock(total);
    if (!part.empty())
        text += "  " + part;
    char rate[64] = "";
    if (speed > 0) {
        std::snprintf(rate, sizeof rate, "  %.1fx real time", speed);
        text += rate;
        // With 60 of 180 seconds done at 4.0x, 120 / 4 leaves "0:30 left".
        if (total > 0)
            text += "  " + Clock((total - done) / speed) + " left";
    }
    // The bar takes what the longest texts leave of the line, from 10 to 40 columns, and keeps
    // its width while the texts change.
    const int room = columns - 1 - 3 - 52;
    // 80 columns leave 80 - 1 - 3 - 52 = 24 for the bar; below 66 there is none, and from 96 on it
    // stays at 40.
    if (total > 0 && room >= 10) {
        const int width = std::min(room, 40);
        const int filled = int(std::floor(double(width) * std::clamp(done / total, 0.0, 1.0)));
        std::string bar(size_t(width + 3), '-');
        bar.front() = '[';
        bar.replace(1, size_t(filled), size_t(filled), '#');
        bar.replace(size_t(width + 1), 2, "] ");
        text.insert(0, bar);
    }
    // A line that wrapped would break the redraw, as a carriage return goes back only to the start
    // of the last row.
    if (int(text.size()) > columns - 1)
        text.resize(size_t(std::max(0, columns - 1)));
    return text;
}

void DemoProgress::Update(double done, const std::string& part)
{
    if (!active_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
        started_ = true;
        realStart_ = now;
        doneAtStart_ = done;
    } else if (shown_ && now - lastDrawn_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDrawn_ = now;
    const double real = std::chrono::duration<double>(now - realStart_).count();
    // In the first 0.2 seconds the quotient would rest on too little time; 0 makes Line leave out
    // speed and time left.
    const double speed = real > 0.2 ? (done - doneAtStart_) / real : 0.0;
    // Carriage return, the line, then erase what an older, longer line left to its right.
    std::string text = "\r";
    text += Line(done, total_, part, speed, Columns());
    text += "\x1b[K";
    Write(text);
    shown_ = true;
}

void DemoProgress::Clear()
{
    if (!active_ || !shown_)
        return;
    Write("\r\x1b[K");
    shown_ = false;
}

void DemoProgress::Finish()
{
    Clear();
    active_ = false;
}

void DemoProgress::Write(const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left) {
        const ssize_t n = write(fd_, p, left);
        if (n <= 0)
            return;  // a terminal gone away is no reason to stop the run
        p += n;
        left -= size_t(n);
    }
}
