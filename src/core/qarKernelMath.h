#pragma once
// Minimum, maximum and clamp with internal linkage, for the kernels' shared code and the files
// built for an instruction set. Such a file must define nothing another file could link to (an
// std::min it did not inline would be one, built with that file's instruction set), so it uses
// these; each file keeps its own build of them. The results are std::min's, std::max's and
// std::clamp's.

namespace {

template <class T>
constexpr T qarMin(T a, T b)
{
    return b < a ? b : a;
}

template <class T>
constexpr T qarMax(T a, T b)
{
    return a < b ? b : a;
}

template <class T>
constexpr T qarClamp(T v, T lo, T hi)
{
    return v < lo ? lo : hi < v ? hi : v;
}

}  // namespace
