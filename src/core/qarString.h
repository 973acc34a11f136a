#pragma once
// qarString: the engine's owning text value. Every string owns its own NUL-terminated buffer;
// there is no sharing and no length field. Ordering is by unsigned bytes (strcmp order), the
// order of every name-keyed map in the engine.

class qarString {
public:
    qarString();
    qarString(const char* text);  // copies text; null is taken as the empty text
    qarString(const qarString& other);
    qarString(qarString&& other) noexcept;
    ~qarString();

    qarString& operator=(const qarString& other);
    qarString& operator=(qarString&& other) noexcept;

    const char* GetText() const { return text_; }  // never null

    bool operator==(const qarString& other) const;
    bool operator!=(const qarString& other) const { return !(*this == other); }
    bool operator<(const qarString& other) const;

    friend qarString operator+(const qarString& a, const char* b);
    friend qarString operator+(const char* a, const qarString& b);
    friend qarString operator+(const qarString& a, const qarString& b);

private:
    enum AdoptTag { Adopt };
    qarString(AdoptTag, char* owned) : text_(owned) {}
    char* text_;  // owned, never null
};
