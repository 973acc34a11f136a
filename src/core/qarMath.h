#pragma once
// Elementary functions that give the same bits on every processor the engine is built for.
//
// The C library's float acos, asin, atan2 and tan are not: on x86-64 they are compiled without
// fused multiply-add, on aarch64 with it, and about one argument in 100 (tan) to one in 1,000
// (atan2) gets a result one unit in the last place apart. An angle that differs there moves a
// vertex, and a picture drawn on one machine no longer matches the same picture drawn on the
// other. These evaluate in double precision with only the operations IEEE 754 rounds exactly
// (+ - * / and sqrt, never contracted into fused multiply-adds), and round once to float: the
// result is the correctly rounded one except where the exact value lies within a few units of
// double precision of a halfway point between two floats, and identical everywhere.
//
// sin, cos, exp, log, pow and sqrt of the C library give the same bits on both (the x86-64
// library picks its fused multiply-add builds of them on processors that have it, and sqrt is
// exact); the engine uses those as they are.

// acos x in [0, pi]; NaN outside [-1, 1].
float qarAcos(float x);
// asin x in [-pi/2, pi/2]; NaN outside [-1, 1].
float qarAsin(float x);
// The angle of (x, y) in [-pi, pi], with the C library's signs of zero and infinities.
float qarAtan2(float y, float x);
// tan x for every finite x (the exact reduction by pi/2 for large ones); NaN for infinities.
float qarTan(float x);
