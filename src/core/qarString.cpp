/*
 * Text is copied into malloc buffers by CopyText, and the string that receives a buffer later
 * frees it. Concatenation builds the joined buffer first and adopts it, so the text is copied just
 * once. A moved-from string points at a static byte instead, which is why the destructor and copy
 * assignment compare addresses before freeing.
 */
#include "core/qarString.h"

#include "core/qarException.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

char* CopyText(const char* a, const char* b = "")
{
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    char* buffer = static_cast<char*>(std::malloc(la + lb + 1));
    if (!buffer)
        throw qarAbort(qarOutOfMemory);
    std::memcpy(buffer, a, la);
    // Copying lb + 1 bytes brings b's terminator along: "ab" and "c" fill a 4-byte buffer.
    std::memcpy(buffer + la, b, lb + 1);
    return buffer;
}

}  // namespace

qarString::qarString() : text_(CopyText("")) {}

qarString::qarString(const char* text) : text_(CopyText(text ? text : "")) {}

qarString::qarString(const qarString& other) : text_(CopyText(other.text_)) {}

// A moved-from string points at this shared empty text, which is never freed.
static char gEmptyText[1] = {0};

qarString::qarString(qarString&& other) noexcept : text_(other.text_) { other.text_ = gEmptyText; }

qarString::~qarString()
{
    if (text_ != gEmptyText)
        std::free(text_);
}

qarString& qarString::operator=(const qarString& other)
{
    if (this == &other)
        return *this;
    // The copy comes before the free, so a throw from CopyText leaves the old text intact.
    char* copy = CopyText(other.text_);
    if (text_ != gEmptyText)
        std::free(text_);
    text_ = copy;
    return *this;
}

qarString& qarString::operator=(qarString&& other) noexcept
{
    if (this != &other) {
        // Swapping needs no allocation; the old buffer is released when other lets go of it.
        char* t = text_;
        text_ = other.text_;
        other.text_ = t;
    }
    return *this;
}

bool qarString::operator==(const qarString& other) const { return std::strcmp(text_, other.text_) == 0; }

bool qarString::operator<(const qarString& other) const { return std::strcmp(text_, other.text_) < 0; }

qarString operator+(const qarString& a, const char* b)
{
    qarString r(qarString::Adopt, CopyText(a.text_, b ? b : ""));
    return r;
}

qarString operator+(const char* a, const qarString& b)
{
    qarString r(qarString::Adopt, CopyText(a ? a : "", b.text_));
    return r;
}

qarString operator+(const qarString& a, const qarString& b) { return a + b.GetText(); }
