#pragma once
// How each demo part looks at its scene: the cameras it looks through, its loop's time mapping
// (camera time and member time), what it shows and hides when, and the viewports it draws into.
// ForEachView walks sampled views of a scene that way: every few frames and both sides of every
// camera cut, through each camera, into each viewport, animated as the part animates it.
#include "core/qarMatrix.h"
#include "core/qarSystem.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"
#include "scene/qarScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace partviews {

// A viewport (and projection window) a part draws the scene into, with its aspect.
struct View {
    uint32_t x, y, w, h;
    float aspect;
};

struct PartView {
    const char* scene;
    // Cameras the part switches between by name; empty: the scene's camera table.
    std::vector<const char*> cameras;
    // The part's loop runs from the scene's start to this time (0: the scene's end).
    float loopEnd;
    // The loop time's camera time and member time (the animation).
    std::function<void(float loop, float& camera, float& members)> times;
    // What the part shows and hides at a loop time (null: nothing).
    std::function<void(qarScene&, float loop)> visibility;
    std::vector<View> views;
};

inline void PrintTo(const PartView& v, std::ostream* os) { *os << v.scene; }

inline void SameTimes(float loop, float& camera, float& members) { camera = members = loop; }

inline void Show(qarScene& s, const char* name, bool on)
{
    if (qarNode* n = s.FindNode(name))
        n->visible = on;
}

constexpr View kWhole{0, 0, 320, 240, 1.f};

// The parts that draw their scene over the whole frame, which they never clear.
inline std::vector<PartView> FullScreenParts()
{
    return {
        {"generic.qar",
         {},
         0,
         SameTimes,
         [](qarScene& s, float t) {
             Show(s, "Text01", t <= 800);
             Show(s, "Text02", t <= 800);
         },
         {kWhole}},
        // the part's own time mapping: a jump of 70 frames at 530, members restart after 760;
        // the monochrome view draws into a framed window
        {"skysurf.qar",
         {},
         1220,
         [](float t, float& camera, float& members) {
             camera = t >= 530 ? t + 70 : t;
             members = camera > 760 ? camera - 760 : camera;
         },
         nullptr,
         {kWhole, {20, 20, 280, 200, 1.f}}},
        {"pont.qar",
         {},
         0,
         SameTimes,
         [](qarScene& s, float t) {
             const bool loft = t >= 860 && t < 915;
             Show(s, "Loft01", loft);
             Show(s, "Cylinder01", !loft);
         },
         {kWhole}},
        {"greats.qar", {}, 0, SameTimes, nullptr, {kWhole}},
        {"baby.qar", {}, 0, SameTimes, nullptr, {kWhole}},
        // the drummer's commands pick any of six cameras at any time; the shake's letterbox
        // and the narrowest split window change the frame's shape
        {"batterie.qar",
         {"Camera01", "Camera02", "Camera03", "Camera04", "Camera06", "Camera07"},
         0,
         SameTimes,
         nullptr,
         {kWhole, {10, 30, 300, 180, 180.f / 300.f * 4.f / 3.f}, {66, 21, 220, 147, 147.f / 220.f * 4.f / 3.f}}},
    };
}

// The explosion, drawn over the zoom pictures through its camera table.
inline PartView ExplosionPart() { return {"xplode.qar", {}, 0, SameTimes, nullptr, {kWhole}}; }

// Loop times sampled: every `step` frames, and both sides of every camera cut.
inline std::vector<float> SampleTimes(const qarScene& s, float end, bool cameraTable, float step)
{
    std::set<float> times;
    for (float t = float(s.startFrame); t < end; t += step)
        times.insert(t);
    if (cameraTable)
        for (const auto& [frame, camera] : s.cameraTable)
            for (float t : {float(frame) - 1.f, float(frame), float(frame) + 0.5f})
                if (t >= float(s.startFrame) && t < end)
                    times.insert(t);
    times.insert(end - 0.5f);
    return {times.begin(), times.end()};
}

// Sets up context for each sampled view (scene animated, scratch memory and span lists reset,
// viewport, projection window and aspect as the part sets them) and calls look, which draws.
// Times are sampled every `step` frames or more sparsely, so that there are about `budget`
// views. prepare (if any) runs after the part's visibility rules at each time.
inline void ForEachView(qarScene& s, const PartView& part, qarRenderContext& context, float step, float budget,
                        const std::function<void(qarScene&)>& prepare,
                        const std::function<void(float t, qarCamera* camera, float members, const View& view)>& look)
{
    const float end = part.loopEnd > 0 ? part.loopEnd : float(s.endFrame);
    std::vector<qarCamera*> cameras;
    for (const char* name : part.cameras) {
        qarNode* n = s.FindNode(name);
        ASSERT_NE(n, nullptr) << name;
        cameras.push_back(static_cast<qarCamera*>(n->Cast(KindCamera)));
        ASSERT_NE(cameras.back(), nullptr) << name;
    }
    const float perTime = float(std::max<size_t>(cameras.size(), 1) * part.views.size());
    step = std::max(step, (end - float(s.startFrame)) * perTime / budget);
    qarMatrix identity;
    identity.SetIdentity();
    for (float t : SampleTimes(s, end, part.cameras.empty(), step)) {
        float cameraTime = t, members = t;
        part.times(t, cameraTime, members);
        if (part.visibility)
            part.visibility(s, t);
        if (prepare)
            prepare(s);
        std::vector<qarCamera*> views = cameras;
        if (views.empty())
            views.push_back(s.CameraAt(cameraTime));
        for (qarCamera* camera : views)
            for (const View& v : part.views) {
                ASSERT_NE(camera, nullptr) << part.scene << " at " << t;
                s.SetLocalTransform(identity);
                s.AnimateAll(members);
                qarCurrentSystem->ResetArena();
                qarCurrentSystem->ResetNodes();
                context.ResetViewport();
                context.SetViewport(v.x, v.y, v.w, v.h);
                context.clipX0 = int32_t(v.x), context.clipY0 = int32_t(v.y);
                context.clipX1 = int32_t(v.w), context.clipY1 = int32_t(v.h);
                context.aspect = v.aspect;
                context.ResetSpanLists();
                look(t, camera, members, v);
            }
    }
}

}  // namespace partviews
