#pragma once
// DrummerPoses: where the drummer's sticks and arms go over each drum, shared by the drummer part
// (which keys its nodes from the drum module's notes) and the content kit (which models the drum
// kit and the drummer's rest pose on the same numbers, so the sticks land on the drums).
//
// Eight tables of 12 poses x 3 strokes, entry index = 3 x pose + stroke. Points are world
// positions in scene units. Stroke 0 is the stick on the drum at the moment of contact, stroke 1
// the high wind-up before a loud note, stroke 2 the lower wind-up before a soft note. Poses 0-7
// are the drums and cymbals; 8-11 are gestures without a wind-up (three equal strokes; 6 and 7
// have equal wind-ups). Within one entry the four points of a side form one arm: the stick lies
// 70 units from the hand, the hand and the shoulder 50 units from the forearm node.
//
// Poses: 0 snare, 1 high tom, 2 middle tom, 3 floor tom, 4 crash cymbal (left stick: "Cone04",
// right stick: "Cone03"), 5 hi-hat ("Cone02", "Cone01"), 6 ride, 7 china, 8 stick raised over the
// head, 9 stick out to the side, 10 stick up in front, 11 stick pointed at the audience.

namespace drummerPose {

constexpr int kPoses = 12;
constexpr int kStrokes = 3;
constexpr int kEntries = kPoses * kStrokes;  // 36 per table
constexpr int kNone = 12;                    // "no pose yet" for a side's last pose

// Table order: the sticks, the forearms, the shoulders, the hands, left before right.
enum Table { StickLeft, StickRight, ForearmLeft, ForearmRight, ShoulderLeft, ShoulderRight, HandLeft, HandRight, kTables };

// The node each table moves.
constexpr const char* kTableNode[kTables] = {"BaguetteG", "BaguetteD", "avbrasg", "avbrasd",
                                             "epauleg",   "epauled",   "maing",   "maind"};

// A side's four tables, stick first then hand, forearm, shoulder (side 0 left, 1 right).
constexpr int kSideTables[2][4] = {{StickLeft, HandLeft, ForearmLeft, ShoulderLeft},
                                   {StickRight, HandRight, ForearmRight, ShoulderRight}};

struct Point {
    float x, y, z;
};

// table, entry (3 x pose + stroke). The last right-hand entry (pose 11, stroke 2) is never keyed:
// gestures are only reached by their wind-up stroke 1 and their contact stroke 0.
constexpr Point kTable[kTables][kEntries] = {
    // 0: "BaguetteG"
    {
        {-94.25f, 119.11f, -11.20f}, {-75.97f, 271.71f, 76.13f}, {-95.68f, 199.62f, 1.38f},  // pose 0
        {-72.00f, 152.00f, -62.00f}, {-64.00f, 247.00f, -22.00f}, {-70.00f, 197.00f, -54.00f},  // pose 1
        {-20.00f, 152.00f, -66.00f}, {-12.00f, 247.00f, -26.00f}, {-18.00f, 197.00f, -58.00f},  // pose 2
        {33.17f, 122.06f, -4.16f}, {11.74f, 219.17f, 1.18f}, {31.79f, 159.98f, -4.19f},  // pose 3
        {-104.00f, 214.00f, -82.00f}, {-96.00f, 274.00f, -42.00f}, {-102.00f, 244.00f, -74.00f},  // pose 4
        {-140.00f, 150.00f, -14.00f}, {-132.00f, 245.00f, 26.00f}, {-138.00f, 195.00f, -6.00f},  // pose 5
        {-40.00f, 205.00f, -95.00f}, {-32.00f, 265.00f, -55.00f}, {-32.00f, 265.00f, -55.00f},  // pose 6
        {-128.00f, 196.00f, -60.00f}, {-120.00f, 256.00f, -20.00f}, {-120.00f, 256.00f, -20.00f},  // pose 7
        {-84.43f, 299.42f, 53.70f}, {-84.43f, 299.42f, 53.70f}, {-84.43f, 299.42f, 53.70f},  // pose 8
        {-150.00f, 236.00f, 10.00f}, {-150.00f, 236.00f, 10.00f}, {-150.00f, 236.00f, 10.00f},  // pose 9
        {-60.00f, 260.00f, -30.00f}, {-60.00f, 260.00f, -30.00f}, {-60.00f, 260.00f, -30.00f},  // pose 10
        {-111.04f, 181.78f, -111.93f}, {-111.04f, 181.78f, -111.93f}, {-111.04f, 181.78f, -111.93f},  // pose 11
    },
    // 1: "BaguetteD"
    {
        {-75.07f, 120.27f, -34.67f}, {-75.01f, 253.79f, 41.56f}, {-84.62f, 190.51f, -20.48f},  // pose 0
        {-58.00f, 152.00f, -66.00f}, {-50.00f, 247.00f, -26.00f}, {-56.00f, 197.00f, -58.00f},  // pose 1
        {-8.00f, 152.00f, -68.00f}, {0.00f, 247.00f, -28.00f}, {-6.00f, 197.00f, -60.00f},  // pose 2
        {38.00f, 122.00f, -10.00f}, {46.00f, 217.00f, 30.00f}, {40.00f, 167.00f, -2.00f},  // pose 3
        {72.00f, 214.00f, -86.00f}, {80.00f, 274.00f, -46.00f}, {74.00f, 244.00f, -78.00f},  // pose 4
        {-132.00f, 152.00f, -26.00f}, {-124.00f, 247.00f, 14.00f}, {-130.00f, 197.00f, -18.00f},  // pose 5
        {-30.00f, 205.00f, -98.00f}, {-22.00f, 265.00f, -58.00f}, {-22.00f, 265.00f, -58.00f},  // pose 6
        {40.00f, 196.00f, -70.00f}, {48.00f, 256.00f, -30.00f}, {48.00f, 256.00f, -30.00f},  // pose 7
        {12.00f, 299.00f, 44.00f}, {12.00f, 299.00f, 44.00f}, {12.00f, 299.00f, 44.00f},  // pose 8
        {60.00f, 236.00f, 6.00f}, {60.00f, 236.00f, 6.00f}, {60.00f, 236.00f, 6.00f},  // pose 9
        {-20.00f, 262.00f, -34.00f}, {-20.00f, 262.00f, -34.00f}, {-20.00f, 262.00f, -34.00f},  // pose 10
        {44.00f, 182.00f, -110.00f}, {44.00f, 182.00f, -110.00f}, {44.00f, 182.00f, -110.00f},  // pose 11
    },
    // 2: "avbrasg"
    {
        {-106.24f, 153.47f, 77.01f}, {-105.50f, 171.49f, 86.76f}, {-109.61f, 172.80f, 81.54f},  // pose 0
        {-106.37f, 157.73f, 27.66f}, {-109.11f, 203.74f, 60.35f}, {-111.03f, 182.89f, 29.49f},  // pose 1
        {-79.96f, 155.20f, 10.14f}, {-89.59f, 220.86f, 49.40f}, {-86.48f, 186.95f, 8.85f},  // pose 2
        {-44.96f, 131.97f, 48.50f}, {-79.35f, 218.28f, 78.15f}, {-31.25f, 142.11f, 53.05f},  // pose 3
        {-104.85f, 187.99f, 22.40f}, {-103.31f, 209.72f, 43.23f}, {-100.97f, 200.97f, 25.90f},  // pose 4
        {-106.28f, 150.01f, 72.96f}, {-112.63f, 179.51f, 76.26f}, {-114.57f, 163.01f, 66.75f},  // pose 5
        {-78.07f, 189.18f, 6.83f}, {-82.99f, 217.40f, 30.31f}, {-82.99f, 217.40f, 30.31f},  // pose 6
        {-115.78f, 174.70f, 39.31f}, {-114.34f, 194.44f, 57.51f}, {-114.34f, 194.44f, 57.51f},  // pose 7
        {-102.50f, 196.70f, 83.69f}, {-102.50f, 196.70f, 83.69f}, {-102.50f, 196.70f, 83.69f},  // pose 8
        {-115.95f, 177.63f, 68.07f}, {-115.95f, 177.63f, 68.07f}, {-115.95f, 177.63f, 68.07f},  // pose 9
        {-104.41f, 210.20f, 51.85f}, {-104.41f, 210.20f, 51.85f}, {-104.41f, 210.20f, 51.85f},  // pose 10
        {-91.94f, 170.81f, 10.41f}, {-91.94f, 170.81f, 10.41f}, {-91.94f, 170.81f, 10.41f},  // pose 11
    },
    // 3: "avbrasd"
    {
        {14.46f, 130.57f, 41.88f}, {28.66f, 208.52f, 30.49f}, {2.58f, 128.74f, 32.11f},  // pose 0
        {4.80f, 153.26f, 2.80f}, {22.98f, 216.28f, 52.12f}, {15.47f, 190.48f, 3.23f},  // pose 1
        {31.02f, 157.39f, 18.02f}, {37.00f, 200.18f, 54.15f}, {37.13f, 183.79f, 21.93f},  // pose 2
        {21.89f, 152.52f, 80.22f}, {29.51f, 172.86f, 81.06f}, {38.04f, 161.05f, 64.35f},  // pose 3
        {31.18f, 191.12f, 16.18f}, {36.77f, 193.34f, 26.77f}, {32.70f, 186.50f, 16.14f},  // pose 4
        {-46.54f, 151.07f, 30.68f}, {-23.15f, 216.58f, 69.64f}, {-55.47f, 173.12f, 52.64f},  // pose 5
        {10.27f, 188.01f, 0.27f}, {20.16f, 214.56f, 27.86f}, {20.16f, 214.56f, 27.86f},  // pose 6
        {40.88f, 175.57f, 28.61f}, {40.32f, 194.69f, 48.20f}, {40.32f, 194.69f, 48.20f},  // pose 7
        {28.74f, 196.87f, 75.29f}, {28.74f, 196.87f, 75.29f}, {28.74f, 196.87f, 75.29f},  // pose 8
        {40.40f, 177.80f, 64.55f}, {40.40f, 177.80f, 64.55f}, {40.40f, 177.80f, 64.55f},  // pose 9
        {28.96f, 211.74f, 46.59f}, {28.96f, 211.74f, 46.59f}, {28.96f, 211.74f, 46.59f},  // pose 10
        {22.70f, 169.39f, 5.60f}, {22.70f, 169.39f, 5.60f}, {22.70f, 169.39f, 5.60f},  // pose 11
    },
    // 4: "epauleg"
    {
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 0
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 1
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 2
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 3
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 4
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 5
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 6
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 7
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 8
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 9
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 10
        {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f}, {-68.00f, 176.00f, 54.00f},  // pose 11
    },
    // 5: "epauled"
    {
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 0
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 1
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 2
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 3
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 4
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 5
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 6
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 7
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 8
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 9
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 10
        {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f}, {-6.00f, 176.00f, 46.00f},  // pose 11
    },
    // 6: "maing"
    {
        {-79.83f, 167.75f, 37.03f}, {-66.94f, 202.35f, 78.97f}, {-69.50f, 198.46f, 66.29f},  // pose 0
        {-70.25f, 180.70f, 1.82f}, {-66.60f, 224.55f, 44.25f}, {-68.98f, 205.97f, 15.42f},  // pose 1
        {-39.22f, 180.03f, -4.80f}, {-42.89f, 231.14f, 34.78f}, {-40.84f, 207.30f, 7.36f},  // pose 2
        {-9.02f, 163.32f, 33.50f}, {-37.89f, 215.16f, 50.38f}, {-16.62f, 187.56f, 38.19f},  // pose 3
        {-89.73f, 219.15f, -13.66f}, {-82.26f, 249.96f, 22.29f}, {-87.95f, 237.43f, -5.74f},  // pose 4
        {-102.19f, 182.47f, 35.15f}, {-82.09f, 217.99f, 66.98f}, {-93.40f, 203.89f, 47.22f},  // pose 5
        {-50.25f, 214.16f, -26.36f}, {-48.31f, 247.71f, 10.84f}, {-48.31f, 247.71f, 10.84f},  // pose 6
        {-101.82f, 207.18f, 3.95f}, {-90.26f, 234.42f, 39.58f}, {-90.26f, 234.42f, 39.58f},  // pose 7
        {-71.27f, 235.45f, 78.88f}, {-71.27f, 235.45f, 78.88f}, {-71.27f, 235.45f, 78.88f},  // pose 8
        {-98.27f, 222.60f, 55.22f}, {-98.27f, 222.60f, 55.22f}, {-98.27f, 222.60f, 55.22f},  // pose 9
        {-64.60f, 235.64f, 35.46f}, {-64.60f, 235.64f, 35.46f}, {-64.60f, 235.64f, 35.46f},  // pose 10
        {-92.09f, 179.24f, -38.87f}, {-92.09f, 179.24f, -38.87f}, {-92.09f, 179.24f, -38.87f},  // pose 11
    },
    // 7: "maind"
    {
        {-28.25f, 132.36f, 15.95f}, {-20.81f, 212.83f, 24.68f}, {-38.25f, 152.25f, 15.37f},  // pose 0
        {-36.21f, 180.50f, -5.89f}, {-22.88f, 227.03f, 35.37f}, {-31.66f, 206.76f, 6.90f},  // pose 1
        {-7.11f, 180.86f, -4.23f}, {-3.97f, 223.82f, 37.93f}, {-6.00f, 205.78f, 9.45f},  // pose 2
        {13.14f, 170.19f, 34.27f}, {-10.92f, 198.22f, 66.16f}, {2.48f, 193.49f, 50.83f},  // pose 3
        {43.14f, 220.40f, -22.55f}, {42.27f, 231.01f, -5.64f}, {39.53f, 214.70f, -24.58f},  // pose 4
        {-83.74f, 180.91f, 15.66f}, {-63.95f, 236.05f, 48.27f}, {-76.21f, 209.32f, 25.07f},  // pose 5
        {-20.88f, 213.77f, -29.15f}, {-14.29f, 245.35f, 8.74f}, {-14.29f, 245.35f, 8.74f},  // pose 6
        {19.42f, 206.84f, -3.98f}, {17.81f, 235.31f, 29.67f}, {17.81f, 235.31f, 29.67f},  // pose 7
        {-2.33f, 235.74f, 70.33f}, {-2.33f, 235.74f, 70.33f}, {-2.33f, 235.74f, 70.33f},  // pose 8
        {11.76f, 217.15f, 53.10f}, {11.76f, 217.15f, 53.10f}, {11.76f, 217.15f, 53.10f},  // pose 9
        {-11.77f, 235.79f, 30.39f}, {-11.77f, 235.79f, 30.39f}, {-11.77f, 235.79f, 30.39f},  // pose 10
        {22.65f, 179.44f, -43.38f}, {22.65f, 179.44f, -43.38f}, {0.00f, 0.00f, 0.00f},  // pose 11
    },
};

// The modeller's pose of the body nodes the part looks up (rest positions, from which the
// constraint lengths come); the sticks' rest points are the part's own dummies.
struct RestPoint {
    const char* node;
    Point at;
};
constexpr RestPoint kRest[] = {
    {"maing", {-94.59f, 170.22f, 30.87f}},
    {"avbrasg", {-105.64f, 151.37f, 75.84f}},
    {"epauleg", {-68.00f, 176.00f, 54.00f}},
    {"maind", {-41.83f, 165.62f, -1.66f}},
    {"avbrasd", {-1.60f, 139.38f, 12.24f}},
    {"epauled", {-6.00f, 176.00f, 46.00f}},
    {"tronc", {-36.19f, 150.00f, 55.00f}},
    {"casquette01", {-36.19f, 184.30f, 62.84f}},
    {"BaguetteG", {-121.5f, 128.3f, -18.31f}},
    {"BaguetteD", {-66.16f, 128.3f, -55.65f}},
    {"DessusTete", {-36.19f, 231.0f, 62.84f}},
};

}  // namespace drummerPose
