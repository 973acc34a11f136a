#include "model/ModelMesh.h"

#include "pictures/PictureFont.h"

#include "core/qarMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

using namespace pictures;

namespace {

constexpr float kPi = 3.14159265f;

// Appends a face, dropping corners that repeat their predecessor (poles, zero-width ends):
// the engine takes the plane from the first three corners, which must be distinct.
void AddClean(ModelMesh& m, std::vector<int> c, std::vector<int> t, int material)
{
    std::vector<int> cc, tt;
    for (size_t i = 0; i < c.size(); ++i) {
        const qarVector& p = m.vertices[size_t(c[i])];
        const qarVector& prev = m.vertices[size_t(c[(i + c.size() - 1) % c.size()])];
        if (c.size() > 1 && (p - prev).Length() < 1e-6f)
            continue;
        cc.push_back(c[i]);
        if (!t.empty())
            tt.push_back(t[i]);
    }
    if (cc.size() >= 3)
        m.AddFace(std::move(cc), std::move(tt), material);
}

}  // namespace

ModelMesh& ModelMesh::Material(int mat)
{
    for (ModelFace& f : faces)
        f.material = mat;
    return *this;
}

qarVector ModelMesh::Centre() const
{
    if (vertices.empty())
        return {};
    qarVector lo = vertices[0], hi = vertices[0];
    for (const qarVector& v : vertices) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    return (lo + hi) * 0.5f;
}

qarVector ModelMesh::FaceNormal(int f) const
{
    const ModelFace& face = faces[size_t(f)];
    const qarVector& v0 = vertices[size_t(face.corners[0])];
    const qarVector& v1 = vertices[size_t(face.corners[1])];
    const qarVector& v2 = vertices[size_t(face.corners[2])];
    qarVector n = (v2 - v1).Cross(v0 - v1);
    const float l = n.Length();
    return l < 1e-12f ? qarVector{} : n / l;
}

ModelMesh Box(float sx, float sy, float sz)
{
    ModelMesh m;
    const float hx = sx / 2, hy = sy / 2, hz = sz / 2;
    // each side: origin corner, then the u and v edges (u x v points out)
    const qarVector sides[6][3] = {
        {{-hx, -hy, hz}, {sx, 0, 0}, {0, sy, 0}},   // +z
        {{hx, -hy, -hz}, {-sx, 0, 0}, {0, sy, 0}},  // -z
        {{hx, -hy, hz}, {0, 0, -sz}, {0, sy, 0}},   // +x
        {{-hx, -hy, -hz}, {0, 0, sz}, {0, sy, 0}},  // -x
        {{-hx, hy, hz}, {sx, 0, 0}, {0, 0, -sz}},   // +y
        {{-hx, -hy, -hz}, {sx, 0, 0}, {0, 0, sz}},  // -y
    };
    for (const auto& s : sides) {
        const int a = m.AddVertex(s[0]), b = m.AddVertex(s[0] + s[1]), c = m.AddVertex(s[0] + s[1] + s[2]),
                  d = m.AddVertex(s[0] + s[2]);
        const int ta = m.AddUv(0, 1), tb = m.AddUv(1, 1), tc = m.AddUv(1, 0), td = m.AddUv(0, 0);
        m.AddFace({a, b, c, d}, {ta, tb, tc, td});
    }
    return m;
}

ModelMesh Plane(float sx, float sz)
{
    ModelMesh m;
    const float hx = sx / 2, hz = sz / 2;
    const int a = m.AddVertex({-hx, 0, hz}), b = m.AddVertex({hx, 0, hz}), c = m.AddVertex({hx, 0, -hz}),
              d = m.AddVertex({-hx, 0, -hz});
    m.AddFace({a, b, c, d}, {m.AddUv(0, 1), m.AddUv(1, 1), m.AddUv(1, 0), m.AddUv(0, 0)});
    return m;
}

ModelMesh Grid(float sx, float sz, int nx, int nz)
{
    ModelMesh m;
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i) {
            m.AddVertex({sx * (float(i) / nx - 0.5f), 0, sz * (0.5f - float(j) / nz)});
            m.AddUv(float(i) / nx, 1.f - float(j) / nz);
        }
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            const int a = j * (nx + 1) + i, b = a + 1, c = b + nx + 1, d = a + nx + 1;
            m.AddFace({a, b, c, d}, {a, b, c, d});
        }
    return m;
}

ModelMesh Room(float sx, float sy, float sz, float cell)
{
    ModelMesh m;
    const float size[3] = {sx, sy, sz};
    int cells[3];
    for (int k = 0; k < 3; ++k)
        cells[k] = std::max(1, int(std::ceil(size[k] / std::max(cell, 1e-3f))));
    // coordinate i of n along an axis of the box: the same value for every side that meets there
    auto at = [&](int axis, int i) { return size[axis] * (float(i) / float(cells[axis]) - 0.5f); };
    // Each side: the axis it faces along, its sign, and its two edge axes, with u x v along
    // -sign (the face looks into the box); the texture runs along `across` and down `down`
    // (walls upright, floor and ceiling along x and z), one picture per cell.
    struct Side {
        int normal, sign, u, v, across, down;
    };
    const Side sides[6] = {{2, 1, 1, 0, 0, 1},  {2, -1, 0, 1, 0, 1}, {0, 1, 2, 1, 2, 1},
                           {0, -1, 1, 2, 2, 1}, {1, 1, 0, 2, 0, 2},  {1, -1, 2, 0, 0, 2}};
    for (const Side& s : sides) {
        const float wall = s.sign * size[s.normal] / 2;
        for (int j = 0; j < cells[s.v]; ++j)
            for (int i = 0; i < cells[s.u]; ++i) {
                int corner[4], mapping[4];
                const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
                for (int c = 0; c < 4; ++c) {
                    int index[3];
                    index[s.normal] = 0;
                    index[s.u] = i + di[c];
                    index[s.v] = j + dj[c];
                    float p[3];
                    p[s.normal] = wall;
                    p[s.u] = at(s.u, index[s.u]);
                    p[s.v] = at(s.v, index[s.v]);
                    corner[c] = m.AddVertex({p[0], p[1], p[2]});
                    mapping[c] = m.AddUv(float(index[s.across]), float(cells[s.down] - index[s.down]));
                }
                m.AddFace({corner[0], corner[1], corner[2], corner[3]},
                          {mapping[0], mapping[1], mapping[2], mapping[3]});
            }
    }
    return m;
}

ModelMesh Lathe(const ModelOutline& profile, int segments, float turn)
{
    ModelMesh m;
    const bool full = std::fabs(turn - 2 * kPi) < 1e-4f;
    const int cols = segments + 1;  // the seam column repeats the first with u 1
    // v runs along the profile's length
    std::vector<float> along(profile.size(), 0.f);
    for (size_t j = 1; j < profile.size(); ++j)
        along[j] = along[j - 1] + std::hypot(profile[j].x - profile[j - 1].x, profile[j].y - profile[j - 1].y);
    const float total = along.empty() || along.back() <= 0 ? 1.f : along.back();
    std::vector<int> ring(profile.size() * size_t(cols)), uv(profile.size() * size_t(cols));
    for (size_t j = 0; j < profile.size(); ++j)
        for (int i = 0; i < cols; ++i) {
            const float a = turn * float(i) / float(segments);
            const float ca = (full && i == segments) ? 1.f : std::cos(a),
                        sa = (full && i == segments) ? 0.f : std::sin(a);
            ring[j * size_t(cols) + size_t(i)] = m.AddVertex({profile[j].x * ca, profile[j].y, -profile[j].x * sa});
            uv[j * size_t(cols) + size_t(i)] = m.AddUv(float(i) / float(segments), 1.f - along[j] / total);
        }
    for (size_t j = 0; j + 1 < profile.size(); ++j) {
        // a repeated profile point is a crease: the band between the copies is skipped
        if (profile[j].x == profile[j + 1].x && profile[j].y == profile[j + 1].y)
            continue;
        for (int i = 0; i < segments; ++i) {
            const size_t a = j * size_t(cols) + size_t(i), b = a + 1, c = b + size_t(cols), d = a + size_t(cols);
            AddClean(m, {ring[a], ring[b], ring[c], ring[d]}, {uv[a], uv[b], uv[c], uv[d]}, 0);
        }
    }
    return m;
}

ModelMesh Sphere(float radius, int segments, int rings)
{
    ModelOutline p;
    for (int j = 0; j <= rings; ++j) {
        const float phi = -kPi / 2 + kPi * float(j) / float(rings);
        p.push_back({radius * std::cos(phi), radius * std::sin(phi)});
    }
    p.front().x = p.back().x = 0;
    return Lathe(p, segments);
}

ModelMesh Cylinder(float radius, float height, int segments, bool caps)
{
    if (!caps)
        return Lathe({{radius, 0}, {radius, height}}, segments);
    return Lathe({{0, 0}, {radius, 0}, {radius, 0}, {radius, height}, {radius, height}, {0, height}}, segments);
}

ModelMesh Cone(float r0, float r1, float height, int segments)
{
    ModelOutline p;
    if (r0 > 0)
        p = {{0, 0}, {r0, 0}, {r0, 0}};
    else
        p = {{0, 0}};
    p.push_back({r1, height});
    if (r1 > 0)
        p.insert(p.end(), {{r1, height}, {0, height}});
    return Lathe(p, segments);
}

ModelMesh Torus(float R, float r, int segments, int sides)
{
    ModelOutline p;
    for (int j = 0; j <= sides; ++j) {
        // anticlockwise in (x, y): the tube's faces point out
        const float a = 2 * kPi * float(j) / float(sides);
        p.push_back({R + r * std::cos(a), r * std::sin(a)});
    }
    return Lathe(p, segments);
}

namespace {

struct Edge {
    float x0, y0, x1, y1;
    // x where the edge crosses height y; exact at its ends, so that the slabs above and below
    // an end meet it in one point
    float At(float y) const
    {
        if (y == y0)
            return x0;
        if (y == y1)
            return x1;
        return x0 + (y - y0) * (x1 - x0) / (y1 - y0);
    }
};

std::vector<Edge> Edges(const ModelOutline& o)
{
    std::vector<Edge> e;
    for (size_t i = 0; i < o.size(); ++i) {
        const ModelPoint& a = o[i];
        const ModelPoint& b = o[(i + 1) % o.size()];
        e.push_back({a.x, a.y, b.x, b.y});
    }
    return e;
}

std::vector<Edge> Edges(const std::vector<ModelOutline>& outlines)
{
    std::vector<Edge> e;
    for (const ModelOutline& o : outlines) {
        const std::vector<Edge> oe = Edges(o);
        e.insert(e.end(), oe.begin(), oe.end());
    }
    return e;
}

bool Inside(const std::vector<Edge>& edges, float x, float y)
{
    bool in = false;
    for (const Edge& e : edges)
        if ((e.y0 > y) != (e.y1 > y) && x < e.x0 + (y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0))
            in = !in;
    return in;
}

// Sign of the turn a -> b -> c: > 0 anticlockwise, 0 in line.
double Turn(double ax, double ay, double bx, double by, double cx, double cy)
{
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// The closed segments meet (crossing, touching or overlapping in line).
bool Meet(const Edge& a, const Edge& b)
{
    const double d1 = Turn(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0), d2 = Turn(a.x0, a.y0, a.x1, a.y1, b.x1, b.y1);
    const double d3 = Turn(b.x0, b.y0, b.x1, b.y1, a.x0, a.y0), d4 = Turn(b.x0, b.y0, b.x1, b.y1, a.x1, a.y1);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    // an end on the other segment
    auto on = [](const Edge& s, float x, float y, double d) {
        return d == 0 && std::min(s.x0, s.x1) <= x && x <= std::max(s.x0, s.x1) && std::min(s.y0, s.y1) <= y &&
               y <= std::max(s.y0, s.y1);
    };
    return on(a, b.x0, b.y0, d1) || on(a, b.x1, b.y1, d2) || on(b, a.x0, a.y0, d3) || on(b, a.x1, a.y1, d4);
}

struct Bounds {
    float x0 = std::numeric_limits<float>::max(), y0 = x0, x1 = -x0, y1 = -x0;
    void Add(float x, float y)
    {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    bool Overlaps(const Bounds& b) const { return x0 <= b.x1 && b.x0 <= x1 && y0 <= b.y1 && b.y0 <= y1; }
};

// The outlines gathered into groups whose fills may interact: two outlines share a group when
// their edges meet or one lies inside the other (a letter's outer contour and its holes).
// Outlines of different groups bound disjoint areas, so each group's even-odd fill can be cut
// on its own heights without slicing its neighbours.
std::vector<std::vector<size_t>> FillGroups(const std::vector<ModelOutline>& outlines)
{
    const size_t n = outlines.size();
    std::vector<std::vector<Edge>> edges(n);
    std::vector<Bounds> bounds(n);
    for (size_t i = 0; i < n; ++i) {
        edges[i] = Edges(outlines[i]);
        for (const ModelPoint& p : outlines[i])
            bounds[i].Add(p.x, p.y);
    }
    // union-find over the outline indices; a root is its own parent
    std::vector<size_t> parent(n);
    for (size_t i = 0; i < n; ++i)
        parent[i] = i;
    auto root = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    auto touch = [&](size_t i, size_t j) {
        if (outlines[i].empty() || outlines[j].empty() || !bounds[i].Overlaps(bounds[j]))
            return false;
        // boundaries apart: one holds the other wholly or none; a single point tells
        if (Inside(edges[j], outlines[i][0].x, outlines[i][0].y) ||
            Inside(edges[i], outlines[j][0].x, outlines[j][0].y))
            return true;
        for (const Edge& a : edges[i])
            for (const Edge& b : edges[j])
                if (Meet(a, b))
                    return true;
        return false;
    };
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (root(i) != root(j) && touch(i, j))
                parent[root(j)] = root(i);
    std::vector<std::vector<size_t>> groups;
    std::vector<int> groupOf(n, -1);
    for (size_t i = 0; i < n; ++i) {
        int& g = groupOf[root(i)];
        if (g < 0) {
            g = int(groups.size());
            groups.emplace_back();
        }
        groups[size_t(g)].push_back(i);
    }
    return groups;
}

// The outlines with heights closer than a hundred-thousandth of their size made one: curves
// flattened in floating point leave mirrored points a few units of the last place apart, and
// each such pair would cut a sliver slab through the caps.
std::vector<ModelOutline> SnapHeights(std::vector<ModelOutline> outlines, const Bounds& b)
{
    std::vector<float> ys;
    for (const ModelOutline& o : outlines)
        for (const ModelPoint& p : o)
            ys.push_back(p.y);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    const float eps = 1e-5f * std::max(b.x1 - b.x0, b.y1 - b.y0);
    // snapTo[i]: the lowest height of the run ys[i] belongs to (a run spans at most eps)
    std::vector<float> snapTo(ys.size());
    for (size_t i = 0; i < ys.size(); ++i)
        snapTo[i] = i > 0 && ys[i] - snapTo[i - 1] <= eps ? snapTo[i - 1] : ys[i];
    for (ModelOutline& o : outlines)
        for (ModelPoint& p : o)
            p.y = snapTo[size_t(std::lower_bound(ys.begin(), ys.end(), p.y) - ys.begin())];
    return outlines;
}

}  // namespace

ModelMesh Extrude(const std::vector<ModelOutline>& shape, float depth)
{
    ModelMesh m;
    Bounds all;
    for (const ModelOutline& o : shape)
        for (const ModelPoint& p : o)
            all.Add(p.x, p.y);
    const std::vector<ModelOutline> outlines = SnapHeights(shape, all);
    const std::vector<Edge> edges = Edges(outlines);
    const float minX = all.x0, minY = all.y0;
    const float su = 1.f / std::max(all.x1 - all.x0, 1e-6f), sv = 1.f / std::max(all.y1 - all.y0, 1e-6f);
    // Cap corners: one front vertex, one back vertex and one mapping per position, shared by
    // every trapezoid meeting there (all of them lie in the cap's plane, so the vertex normals
    // stay the cap's own).
    struct CapCorner {
        int front, back, uv;
    };
    std::map<std::pair<float, float>, CapCorner> corners;
    auto capCorner = [&](float x, float y) -> const CapCorner& {
        auto [it, added] = corners.try_emplace({x, y});
        if (added)
            it->second = {m.AddVertex({x, y, depth}), m.AddVertex({x, y, 0}),
                          m.AddUv((x - minX) * su, 1.f - (y - minY) * sv)};
        return it->second;
    };
    // Caps: each group's even-odd fill cut into trapezoids between its successive vertex heights;
    // a trapezoid whose two sides run on through the next slab is carried up into it, so that
    // only the heights of its own edges' ends cut it.
    struct Trapezoid {
        size_t left, right;  // edges of the sides
        float y0, xl0, xr0;  // bottom
        float y1, xl1, xr1;  // top
    };
    auto emit = [&](const Trapezoid& t) {
        const CapCorner &c0 = capCorner(t.xl0, t.y0), &c1 = capCorner(t.xr0, t.y0), &c2 = capCorner(t.xr1, t.y1),
                        &c3 = capCorner(t.xl1, t.y1);
        AddClean(m, {c0.front, c1.front, c2.front, c3.front}, {c0.uv, c1.uv, c2.uv, c3.uv}, 0);
        AddClean(m, {c3.back, c2.back, c1.back, c0.back}, {c3.uv, c2.uv, c1.uv, c0.uv}, 0);
    };
    for (const std::vector<size_t>& group : FillGroups(outlines)) {
        std::vector<Edge> ge;
        for (size_t i : group) {
            const std::vector<Edge> oe = Edges(outlines[i]);
            ge.insert(ge.end(), oe.begin(), oe.end());
        }
        std::vector<float> ys;
        for (const Edge& e : ge)
            ys.push_back(e.y0);
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        std::vector<Trapezoid> open, next;  // reaching the slab's bottom; reaching its top
        for (size_t s = 0; s + 1 < ys.size(); ++s) {
            const float y0 = ys[s], y1 = ys[s + 1], ym = (y0 + y1) / 2;
            struct Cross {
                float xm, xa, xb;  // at the slab's middle, bottom and top
                size_t edge;
            };
            std::vector<Cross> xs;
            for (size_t i = 0; i < ge.size(); ++i)
                if ((ge[i].y0 > ym) != (ge[i].y1 > ym))
                    xs.push_back({ge[i].At(ym), ge[i].At(y0), ge[i].At(y1), i});
            std::sort(xs.begin(), xs.end(), [](const Cross& a, const Cross& b) { return a.xm < b.xm; });
            next.clear();
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                const Cross &l = xs[k], &r = xs[k + 1];
                if (r.xa - l.xa + r.xb - l.xb <= 0)
                    continue;  // no width at either end: nothing to cover
                auto below = std::find_if(open.begin(), open.end(),
                                          [&](const Trapezoid& t) { return t.left == l.edge && t.right == r.edge; });
                if (below != open.end()) {
                    next.push_back({l.edge, r.edge, below->y0, below->xl0, below->xr0, y1, l.xb, r.xb});
                    open.erase(below);
                } else {
                    next.push_back({l.edge, r.edge, y0, l.xa, r.xa, y1, l.xb, r.xb});
                }
            }
            for (const Trapezoid& t : open)  // not carried on: finished
                emit(t);
            open.swap(next);
        }
        for (const Trapezoid& t : open)
            emit(t);
    }
    // Walls: each edge faces away from the filled side. A vertex normal is the sum of its faces'
    // normals and the walls are meant flat, so a wall shares a corner only with walls in line
    // with it (an edge split in two); its mapping stays its own.
    struct WallCorner {
        float nx, ny;  // the wall's outward normal
        int vertex;
    };
    std::map<std::tuple<float, float, float>, std::vector<WallCorner>> wallCorners;
    auto wallCorner = [&](const qarVector& p, float nx, float ny) {
        std::vector<WallCorner>& here = wallCorners[{p.x, p.y, p.z}];
        for (const WallCorner& w : here)
            if (w.nx * nx + w.ny * ny > 0 && std::fabs(w.nx * ny - w.ny * nx) < 1e-6f)
                return w.vertex;
        here.push_back({nx, ny, m.AddVertex(p)});
        return here.back().vertex;
    };
    float run = 0;
    for (const Edge& e : edges) {
        const float dx = e.x1 - e.x0, dy = e.y1 - e.y0, len = std::hypot(dx, dy);
        if (len < 1e-6f)
            continue;
        const float nx = dy / len, ny = -dx / len;  // right of the edge
        const float probe = std::min(0.01f * len + 1e-3f, 0.05f);
        const bool rightFilled = Inside(edges, (e.x0 + e.x1) / 2 + nx * probe, (e.y0 + e.y1) / 2 + ny * probe);
        qarVector p{e.x0, e.y0, 0}, q{e.x1, e.y1, 0};
        if (rightFilled)
            std::swap(p, q);
        const float ox = rightFilled ? -nx : nx, oy = rightFilled ? -ny : ny;
        const int a = wallCorner(p, ox, oy), b = wallCorner(q, ox, oy),
                  c = wallCorner(q + qarVector{0, 0, depth}, ox, oy),
                  d = wallCorner(p + qarVector{0, 0, depth}, ox, oy);
        const float u0 = run * su, u1 = (run + len) * su;
        run += len;
        const int ta = m.AddUv(u0, 1), tb = m.AddUv(u1, 1), tc = m.AddUv(u1, 0), td = m.AddUv(u0, 0);
        AddClean(m, {a, b, c, d}, {ta, tb, tc, td}, 1);
    }
    return m;
}

ModelMesh Text3D(const std::string& text, float emHeight, float depth, int face)
{
    TextStyle style;
    style.face = FontFace(face);
    style.size = 64;
    const std::vector<TextContour> contours = TextOutlines(text, style, 3);
    std::vector<ModelOutline> outlines;
    float minX = std::numeric_limits<float>::max(), maxX = -minX;
    const float s = emHeight / 64.f;
    for (const TextContour& c : contours) {
        ModelOutline o;
        for (const auto& [x, y] : c) {
            if (!o.empty() && std::fabs(o.back().x - x * s) < 1e-4f && std::fabs(o.back().y - y * s) < 1e-4f)
                continue;
            o.push_back({x * s, y * s});
            minX = std::min(minX, x * s), maxX = std::max(maxX, x * s);
        }
        if (o.size() >= 3)
            outlines.push_back(std::move(o));
    }
    const float cx = (minX + maxX) / 2;
    for (ModelOutline& o : outlines)
        for (ModelPoint& p : o)
            p.x -= cx;
    ModelMesh m = Extrude(outlines, depth);
    return Translate(m, {0, 0, -depth / 2});
}

ModelMesh& Translate(ModelMesh& m, const qarVector& d)
{
    for (qarVector& v : m.vertices)
        v += d;
    return m;
}

ModelMesh& Scale(ModelMesh& m, const qarVector& s)
{
    for (qarVector& v : m.vertices)
        v = {v.x * s.x, v.y * s.y, v.z * s.z};
    // a mirroring scale turns the faces inside out: put them right again
    if (s.x * s.y * s.z < 0)
        FlipFaces(m);
    return m;
}

ModelMesh& RotateX(ModelMesh& m, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    for (qarVector& v : m.vertices)
        v = {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
    return m;
}

ModelMesh& RotateY(ModelMesh& m, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    for (qarVector& v : m.vertices)
        v = {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
    return m;
}

ModelMesh& RotateZ(ModelMesh& m, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    for (qarVector& v : m.vertices)
        v = {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
    return m;
}

ModelMesh& FlipFaces(ModelMesh& m)
{
    for (ModelFace& f : m.faces) {
        std::reverse(f.corners.begin(), f.corners.end());
        std::reverse(f.uvs.begin(), f.uvs.end());
    }
    return m;
}

namespace {

// Gives every corner of every face its own coordinate from f(position); a face whose u spans
// more than half a turn gets its small values raised by one (the seam of wrapped mappings).
template <class F>
void MapCorners(ModelMesh& m, F f, bool wrapU)
{
    m.uvs.clear();
    for (ModelFace& face : m.faces) {
        face.uvs.clear();
        std::vector<ModelUv> c;
        for (int v : face.corners)
            c.push_back(f(m.vertices[size_t(v)]));
        if (wrapU) {
            float lo = c[0].u, hi = c[0].u;
            for (const ModelUv& t : c)
                lo = std::min(lo, t.u), hi = std::max(hi, t.u);
            if (hi - lo > 0.5f)
                for (ModelUv& t : c)
                    if (t.u < 0.5f)
                        t.u += 1.f;
        }
        for (const ModelUv& t : c)
            face.uvs.push_back(m.AddUv(t.u, t.v));
    }
}

}  // namespace

ModelMesh& PlanarUv(ModelMesh& m, int axis, float su, float sv, float ou, float ov)
{
    MapCorners(
        m,
        [&](const qarVector& p) {
            const float a = axis == 0 ? p.z : p.x, b = axis == 1 ? p.z : p.y;
            return ModelUv{a * su + ou, -b * sv + ov};
        },
        false);
    return m;
}

ModelMesh& CylindricalUv(ModelMesh& m, const qarVector& c, float repeatU, float sv)
{
    MapCorners(
        m,
        [&](const qarVector& p) {
            // The C library's atan2: for the kit's own arguments its bits are the same on x86-64 and
            // aarch64 (the cross test compares the kit's whole data set); qarAtan2 would move the last
            // bit of some of them and with it the pictures drawn so far.
            const float a = std::atan2(-(p.z - c.z), p.x - c.x);
            return ModelUv{(a / (2 * kPi) + 0.5f), -(p.y - c.y) * sv};
        },
        true);
    for (ModelUv& t : m.uvs)
        t.u *= repeatU;
    return m;
}

ModelMesh& SphericalUv(ModelMesh& m, const qarVector& c, float repeatU, float repeatV, UvAngles angles)
{
    const bool same = angles == UvAngles::SameBits;
    MapCorners(
        m,
        [&](const qarVector& p) {
            const qarVector d = p - c;
            const float a = same ? qarAtan2(-d.z, d.x) : std::atan2(-d.z, d.x);
            const float l = std::max(d.Length(), 1e-6f);
            const float s = std::clamp(d.y / l, -1.f, 1.f);
            return ModelUv{a / (2 * kPi) + 0.5f, 0.5f - (same ? qarAsin(s) : std::asin(s)) / kPi};
        },
        true);
    for (ModelUv& t : m.uvs)
        t.u *= repeatU, t.v *= repeatV;
    return m;
}

ModelMesh& Merge(ModelMesh& a, const ModelMesh& b)
{
    const int vo = int(a.vertices.size()), to = int(a.uvs.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    a.uvs.insert(a.uvs.end(), b.uvs.begin(), b.uvs.end());
    for (ModelFace f : b.faces) {
        for (int& c : f.corners)
            c += vo;
        for (int& t : f.uvs)
            t += to;
        a.faces.push_back(std::move(f));
    }
    return a;
}
