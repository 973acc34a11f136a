#!/usr/bin/env python3
"""Writes src/parts/DrummerPoses.h: the drummer's pose table, worked out from the drum kit's
contact points with a two-bone arm (shoulder, elbow, wrist) and a straight stick, so that every
pose keeps the arm's link lengths. Run from the repository root after changing the kit."""
import math

U, F, S = 60.0, 58.0, 62.0  # upper arm, forearm, wrist to stick tip
SHOULDER = [(-68.0, 192.0, 52.0), (-4.4, 192.0, 52.0)]  # left, right
TRONC = (-36.19, 140.0, 58.0)
HEAD = (-36.19, 212.0, 60.0)
HEAD_TOP = (-36.19, 231.0, 62.84)
STICK_REST = [(-121.5, 128.3, -18.31), (-66.16, 128.3, -55.65)]
POLE = [(-1.0, -1.0, 0.6), (1.0, -1.0, 0.6)]

def add(a, b): return tuple(x + y for x, y in zip(a, b))
def sub(a, b): return tuple(x - y for x, y in zip(a, b))
def mul(a, s): return tuple(x * s for x in a)
def dot(a, b): return sum(x * y for x, y in zip(a, b))
def length(a): return math.sqrt(dot(a, a))
def norm(a): return mul(a, 1.0 / length(a))

def stick_dir(shoulder, tip, pitch_deg):
    """Horizontal direction from the shoulder to the tip, pitched down by pitch_deg (up when < 0)."""
    h = sub(tip, shoulder)
    h = norm((h[0], 0.0, h[2]))
    p = math.radians(pitch_deg)
    return norm(add(mul(h, math.cos(p)), (0.0, -math.sin(p), 0.0)))

def elbow(side, shoulder, wrist):
    d = length(sub(wrist, shoulder))
    assert d <= U + F - 0.5, (side, shoulder, wrist, d)
    u = norm(sub(wrist, shoulder))
    a = (U * U - F * F + d * d) / (2 * d)
    h = math.sqrt(max(U * U - a * a, 0.0))
    pole = POLE[side]
    v = norm(sub(pole, mul(u, dot(pole, u))))
    return add(add(shoulder, mul(u, a)), mul(v, h))

def arm_from_tip(side, tip, pitch):
    sh = SHOULDER[side]
    wrist = sub(tip, mul(stick_dir(sh, tip, pitch), S))
    # pull the wrist in along the stick's line when the arm would be stretched straight
    for _ in range(60):
        if length(sub(wrist, sh)) <= U + F - 1.0:
            break
        pitch -= 2.0
        wrist = sub(tip, mul(stick_dir(sh, tip, pitch), S))
    return tip, wrist, elbow(side, sh, wrist), sh

def arm_from_wrist(side, wrist, contact_tip, pitch):
    sh = SHOULDER[side]
    tip = add(wrist, mul(stick_dir(sh, contact_tip, pitch), S))
    return tip, wrist, elbow(side, sh, wrist), sh

def on_plane_from_wrist(wrist, y, towards):
    """A tip at height y, stick length S from the wrist, heading towards a point (x, z)."""
    dy = y - wrist[1]
    hd = math.sqrt(S * S - dy * dy)
    d = norm((towards[0] - wrist[0], 0.0, towards[1] - wrist[2]))
    return (wrist[0] + d[0] * hd, y, wrist[2] + d[2] * hd)

# Stick tips at contact: [left, right] per pose. Given values are the drummer's fixed ones.
SNARE_Y = 119.11
right_snare = on_plane_from_wrist((-28.25, 132.36, 15.95), SNARE_Y, (-86.0, -16.0))
CONTACT = [
    [(-94.25, 119.11, -11.20), right_snare],            # 0 snare
    [(-74.0, 150.0, -45.0), (-64.0, 150.0, -47.0)],     # 1 high tom
    [(-25.0, 150.0, -46.0), (-15.0, 150.0, -48.0)],     # 2 mid tom
    [(33.17, 122.06, -4.16), (42.0, 122.06, -10.0)],    # 3 floor tom
    [(-104.0, 221.0, -56.0), (63.6, 221.4, -65.5)],     # 4 crashes (left Cone04, right Cone03)
    [(-133.9, 147.0, -2.4), (-136.0, 147.0, -7.0)],     # 5 hi-hat
    [(48.0, 199.0, -12.0), (52.0, 199.0, -8.0)],        # 6 ride
    [(-135.0, 214.0, -38.0), (-131.0, 214.0, -42.0)],   # 7 china
    [(-84.43, 299.42, 53.70), (-60.0, 296.0, 50.0)],    # 8 sticks clicked over the head
    [(-44.0, 175.0, -40.0), (-36.0, 175.0, -42.0)],     # 9 cowbell
    [(6.0, 170.0, -44.0), (14.0, 170.0, -46.0)],        # 10 wood block
    [(-111.04, 181.78, -111.93), (-90.0, 182.0, -95.0)],  # 11 tambourine
]
FIXED_LEFT_WINDUP = {0: [(-75.97, 271.71, 76.13), (-95.68, 199.62, 1.38)], 3: [(11.74, 219.17, 1.18), (31.79, 159.98, -4.19)]}
FIXED_RIGHT_WRIST = {0: [(-28.25, 132.36, 15.95), (-20.81, 212.83, 24.68), (-38.25, 152.25, 15.37)]}
LIFT = {1: ((0.0, 50.0, 22.0), -55.0), 2: ((0.0, 20.0, 8.0), -20.0)}
CONTACT_PITCH = 20.0

tables = [[None] * 36 for _ in range(8)]  # stick L, stick R, forearm L, R, shoulder L, R, hand L, R
def put(side, pose, stroke, arm):
    tip, wrist, elb, sh = arm
    i = 3 * pose + stroke
    tables[0 + side][i] = tip
    tables[6 + side][i] = wrist
    tables[2 + side][i] = elb
    tables[4 + side][i] = sh

for pose in range(12):
    for side in (0, 1):
        tip = CONTACT[pose][side]
        if side == 1 and pose in FIXED_RIGHT_WRIST:
            w = FIXED_RIGHT_WRIST[pose]
            put(side, pose, 0, (tip, w[0], elbow(side, SHOULDER[side], w[0]), SHOULDER[side]))
            for stroke in (1, 2):
                put(side, pose, stroke, arm_from_wrist(side, w[stroke], tip, LIFT[stroke][1]))
            continue
        contact = arm_from_tip(side, tip, CONTACT_PITCH)
        put(side, pose, 0, contact)
        for stroke in (1, 2):
            if pose >= 8:
                put(side, pose, stroke, contact)
            elif pose >= 6 and stroke == 2:
                put(side, pose, 2, tuple(t[3 * pose + 1] for t in [tables[0 + side], tables[6 + side], tables[2 + side], tables[4 + side]]))
            elif side == 0 and pose in FIXED_LEFT_WINDUP:
                put(side, pose, stroke, arm_from_tip(side, FIXED_LEFT_WINDUP[pose][stroke - 1], LIFT[stroke][1]))
            else:
                lift, pitch = LIFT[stroke]
                wrist = add(contact[1], lift)
                reach = length(sub(wrist, SHOULDER[side]))
                if reach > U + F - 2.0:  # a far drum: wind up closer to the body
                    wrist = add(SHOULDER[side], mul(sub(wrist, SHOULDER[side]), (U + F - 2.0) / reach))
                put(side, pose, stroke, arm_from_wrist(side, wrist, tip, pitch))
tables[7][35] = (0.0, 0.0, 0.0)  # pose 11, stroke 2 of the right hand: never used

def rest_arm(side):
    return arm_from_tip(side, STICK_REST[side], CONTACT_PITCH)

def fmt(p): return "{%.2ff, %.2ff, %.2ff}" % p

names = ["BaguetteG", "BaguetteD", "avbrasg", "avbrasd", "epauleg", "epauled", "maing", "maind"]
out = []
out.append("#pragma once")
out.append("// The drummer's pose table and rest pose, shared by the drummer part (which keys the sticks and")
out.append("// arms from it) and the content kit (which builds the drum kit where the sticks land and the")
out.append("// body in the rest pose). Written by scripts/drummer_poses.py from the kit's contact points:")
out.append("// every pose keeps the arm's links (shoulder to elbow, elbow to wrist, wrist to stick tip) at")
out.append("// their rest lengths, so the distance solver only has to smooth the way between poses.")
out.append("//")
out.append("// Eight tables of 12 poses x 3 strokes (entry 3 x pose + stroke): stroke 0 at contact, 1 the")
out.append("// high wind-up of a loud note, 2 the low wind-up of a soft one. Poses: 0 snare, 1 high tom,")
out.append("// 2 mid tom, 3 floor tom, 4 crash (left: Cone04, right: Cone03), 5 hi-hat (Cone01 over")
out.append("// Cone02), 6 ride, 7 china, 8 sticks clicked over the head, 9 cowbell, 10 wood block,")
out.append("// 11 tambourine. Scene units; the drummer faces -z, his left hand at -x.")
out.append("")
out.append("struct DrummerPoint {")
out.append("    float x, y, z;")
out.append("};")
out.append("")
out.append("inline constexpr int kDrummerPoseCount = 12;")
out.append("inline constexpr int kDrummerStrokeCount = 3;")
out.append("// Table order: " + ", ".join('%d "%s"' % (i, n) for i, n in enumerate(names)) + ".")
out.append("inline constexpr DrummerPoint kDrummerPoses[8][36] = {")
for t in range(8):
    out.append("    {  // %d %s" % (t, names[t]))
    for pose in range(12):
        out.append("        " + ", ".join(fmt(tables[t][3 * pose + s]) for s in range(3)) + ",")
    out.append("    },")
out.append("};")
out.append("")
out.append("// Link lengths of the arm (the rest pose's distances).")
out.append("inline constexpr float kDrummerUpperArm = %.2ff;" % U)
out.append("inline constexpr float kDrummerForearm = %.2ff;" % F)
out.append("inline constexpr float kDrummerStick = %.2ff;  // wrist to stick tip" % S)
out.append("")
out.append("// The rest pose: where the scene file puts each body node (the sticks' dummies are made by the")
out.append("// drummer part at the stick tips).")
rl, rr = rest_arm(0), rest_arm(1)
rest = [("Tronc", TRONC), ("Head", HEAD), ("HeadTop", HEAD_TOP), ("ShoulderLeft", rl[3]), ("ShoulderRight", rr[3]),
        ("ElbowLeft", rl[2]), ("ElbowRight", rr[2]), ("WristLeft", rl[1]), ("WristRight", rr[1]),
        ("StickLeft", rl[0]), ("StickRight", rr[0])]
for n, p in rest:
    out.append("inline constexpr DrummerPoint kDrummerRest%s = %s;" % (n, fmt(p)))
open("src/parts/DrummerPoses.h", "w").write("\n".join(out) + "\n")
