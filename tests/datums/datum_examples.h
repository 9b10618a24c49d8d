// The worked example shared by the datums tests: the Czech Pulkovo datum, the S-1942 grid of zone 3, three
// reference points of a scanned sheet and the display pixel they lead to.
#pragma once

namespace trailmark::datums::testing {

inline constexpr const char* kPulkovoDatum = "Pulkovo CZ;-108;0.0048076;23;-124;-84";
inline constexpr const char* kS42Grid = "S-1942 CZ;0;15;1;1;0;3500000";

struct ReferencePoint {
  int pixelX;
  int pixelY;
  double northing;
  double easting;
};
inline constexpr ReferencePoint kReferencePoints[3] = {
    {20993, 2155, 5643000, 3468000}, {18632, 32746, 5384000, 3448000}, {48632, 19873, 5493000, 3702000}};

inline constexpr int kDisplayX = 55800;
inline constexpr int kDisplayY = 8692;

inline constexpr double kUserLat = 50.7501084499534;
inline constexpr double kUserLon = 15.3751673098037;
inline constexpr double kWgsLat = 50.7497290098118;
inline constexpr double kWgsLon = 15.3733867903808;
inline constexpr double kNorthing = 5624452.29355386;
inline constexpr double kEasting = 3526477.48902509;

inline constexpr double kDegreeTolerance = 9e-8;
inline constexpr double kMetreTolerance = 0.01;

}  // namespace trailmark::datums::testing
