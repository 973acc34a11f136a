#pragma once
// Minimum, maximum and clamp with internal linkage, for the kernels' shared code and the files
// built for an instruction set. Such a file must define nothing another file could link to (an
// std::min it did not inline would be one, built with that file's instruction set), so it uses
// these; each file keeps its own build of them. They are std::min's, std::max's and
// std::clamp's, down to taking and giving references and clamping as min(max(v, lo), hi): the
// compiler then lays out the kernels that use them as it does std's (by-value versions made a
// span filler and the projector test 5-7% slower).

namespace {

template <class T>
constexpr const T& qarMin(const T& a, const T& b)
{
    return b < a ? b : a;
}

template <class T>
constexpr const T& qarMax(const T& a, const T& b)
{
    return a < b ? b : a;
}

template <class T>
constexpr const T& qarClamp(const T& v, const T& lo, const T& hi)
{
    return qarMin(qarMax(v, lo), hi);
}

}  // namespace
