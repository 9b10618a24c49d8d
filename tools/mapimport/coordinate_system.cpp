/*
 * Decides whether a projected coordinate system can be expressed as the datum, grid and conic
 * texts of a map definition, and writes them if so. AnalyseSystem hands the system from GDAL to
 * PROJ as WKT, then checks projection method, prime meridian and axes in turn. ShiftFinder reduces
 * the datum shift to three translations or gives a reason why it cannot. The texts are then tried
 * on a GeoEngine, whose datum must be set before its grid or conic. A system that does not fit
 * comes back as a reason in the verdict, while a missing projection parameter throws.
 */
#include "tools/mapimport/coordinate_system.h"

#include <proj.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <variant>

#include "datums/geo_engine.h"
#include "tools/mapimport/map_folder.h"

namespace trailmark::mapimport {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Degrees per radian: multiplying by it turns radians into degrees, dividing turns degrees into
// radians.
constexpr double kDegrees = 180.0 / kPi;
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84InverseF = 298.257223563;
constexpr double kGrs80InverseF = 298.257222101;
// The WGS 84 flattening as the datums library holds it: the user ellipsoid's is given relative to it.
constexpr double kDatumsWgs84F = 0.00335281066474748;

// PROJ returns objects that the caller must destroy. These deleters let unique_ptr do so on the
// early returns too.
struct ContextDeleter {
  void operator()(PJ_CONTEXT* context) const noexcept { proj_context_destroy(context); }
};
struct PjDeleter {
  void operator()(PJ* object) const noexcept { proj_destroy(object); }
};
struct ListDeleter {
  void operator()(PJ_OBJ_LIST* list) const noexcept { proj_list_destroy(list); }
};
struct FactoryDeleter {
  PJ_CONTEXT* context;
  void operator()(PJ_OPERATION_FACTORY_CONTEXT* factory) const noexcept {
    proj_operation_factory_context_destroy(factory);
  }
};
using PjPtr = std::unique_ptr<PJ, PjDeleter>;

// Makes a name fit for one field of a definition: "A;B=C" becomes "A B C". A null or empty name
// gives the fallback, which is cleaned in the same way.
std::string CleanName(const char* name, const char* fallback) {
  std::string text = name != nullptr && *name != '\0' ? name : fallback;
  for (char& c : text) {
    // ';' separates the definition's fields and the last '=' of a line ends its key.
    if (c == ';' || c == '=' || static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  if (text.size() > 60) text.resize(60);
  return text;
}

// Ten significant digits for the descriptions people read; numbers that go into a definition are
// written by DefinitionNumber.
std::string Metres(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

// Semi-major axis in metres and flattening; f = 0 stands for a sphere, so both tests check for it
// before dividing by f.
struct Ellipsoid {
  double a = 0.0;
  double f = 0.0;
  double E2() const { return f * (2 - f); }
  bool IsWgs84OrGrs80() const {
    if (std::fabs(a - kWgs84A) > 1e-3 || f == 0.0) return false;
    const double inverse = 1 / f;
    return std::fabs(inverse - kWgs84InverseF) < 1e-6 || std::fabs(inverse - kGrs80InverseF) < 1e-6;
  }
  // The tolerance separates the two ellipsoids: their inverse flattenings differ by about 1.46e-6,
  // more than 1e-6, so GRS 80 fails here but passes IsWgs84OrGrs80.
  bool IsWgs84() const {
    return std::fabs(a - kWgs84A) <= 1e-3 && f != 0.0 && std::fabs(1 / f - kWgs84InverseF) < 1e-6;
  }
};

// Earth-centred x, y, z in metres of a point on the ellipsoid's surface (height 0); n is the
// radius of curvature in the prime vertical. Latitude 0, longitude 0 gives {a, 0, 0}.
std::array<double, 3> Geocentric(const Ellipsoid& el, double latDeg, double lonDeg) {
  const double phi = latDeg / kDegrees;
  const double lambda = lonDeg / kDegrees;
  const double e2 = el.E2();
  const double n = el.a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
  return {n * std::cos(phi) * std::cos(lambda), n * std::cos(phi) * std::sin(lambda),
          n * (1 - e2) * std::sin(phi)};
}

// The datum's shift to WGS 84 as three translations, or why there are none.
struct Shift {
  std::array<double, 3> translation{};
  std::string description;
  std::vector<std::string> warnings;
};
using ShiftOrReason = std::variant<Shift, std::string>;

// The steps of a PROJ pipeline: each step's words ("+inv", "+proj=helmert", "+x=23").
std::vector<std::vector<std::string>> PipelineSteps(const std::string& text) {
  // Starts with one empty step, so that a lone operation without "+step" words also gets a place.
  // A "+step" opens a new step only if the last one has words, so the one right after
  // "+proj=pipeline" adds nothing.
  std::vector<std::vector<std::string>> steps(1);
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (word == "+proj=pipeline") continue;
    if (word == "+step") {
      if (!steps.back().empty()) steps.emplace_back();
      continue;
    }
    steps.back().push_back(word);
  }
  if (steps.back().empty()) steps.pop_back();
  return steps;
}

// Three translations from a pipeline made only of conversions and translation-only Helmert steps; or the
// reason why not ("a grid shift", "seven parameters", ...).
std::variant<std::array<double, 3>, std::string> TranslationsOf(const std::string& pipeline) {
  std::array<double, 3> sum{};
  for (const std::vector<std::string>& step : PipelineSteps(pipeline)) {
    std::string projection;
    bool inverse = false;
    std::array<double, 3> translation{};
    bool otherParameter = false;
    for (const std::string& word : step) {
      const std::size_t equals = word.find('=');
      const std::string key = word.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
      if (key == "+proj") {
        projection = value;
      } else if (key == "+inv") {
        inverse = true;
      } else if (key == "+x" || key == "+y" || key == "+z") {
        // Collected for whatever step carries them, but added to the sum only once the step proves
        // to be a Helmert; the order of words within a step therefore does not matter.
        translation[key == "+x" ? 0 : key == "+y" ? 1 : 2] = std::strtod(value.c_str(), nullptr);
      } else if (key == "+rx" || key == "+ry" || key == "+rz" || key == "+s" || key == "+dx" ||
                 key == "+dy" || key == "+dz" || key == "+drx" || key == "+dry" || key == "+drz" ||
                 key == "+ds") {
        // Parameters that are present but zero do no harm, so a seven-parameter step with only
        // translations set still passes.
        if (std::strtod(value.c_str(), nullptr) != 0.0) otherParameter = true;
      }
    }
    if (projection == "helmert") {
      if (otherParameter) return std::string("a shift of seven parameters (rotations and scale)");
      // An inverse step subtracts: "+inv +proj=helmert +x=23" adds -23 to the first sum.
      // Translations can be added in any order, so several steps merge into one shift.
      for (int i = 0; i < 3; ++i) sum[i] += inverse ? -translation[i] : translation[i];
    } else if (projection == "hgridshift" || projection == "vgridshift" || projection == "xyzgridshift" ||
               projection == "deformation" || projection == "gridshift") {
      return std::string("a grid shift");
    } else if (projection == "molodensky") {
      return std::string("a Molodensky shift");
    } else if (projection != "axisswap" && projection != "unitconvert" && projection != "push" &&
               projection != "pop" && projection != "cart" && projection != "noop") {
      // Steps not listed are refused rather than skipped, since an ignored one could move the map
      // unnoticed. Those let through only change how coordinates are expressed or stored.
      return std::string("a shift of another kind (" + projection + ")");
    }
  }
  // Without a Helmert step the sum stays zero; Find then decides from the ellipsoid whether that
  // means no shift or a ballpark.
  return sum;
}

// Looks for the shift in three places, in this order: the TOWGS84 of the system itself, equality
// with WGS 84, then the operations PROJ offers for the map's area. The context is borrowed and
// must outlive the finder.
class ShiftFinder {
 public:
  ShiftFinder(PJ_CONTEXT* context, const LonLatBox& area) : context_(context), area_(area) {}

  ShiftOrReason Find(const OGRSpatialReference& srs, const PJ* geodetic, const Ellipsoid& el,
                     const std::string& datumName) const {
    double towgs84[7] = {};
    // Read from srs because AnalyseSystem has already stripped a bound system down to its source,
    // which no longer carries these values.
    if (srs.GetTOWGS84(towgs84, 7) == OGRERR_NONE) {
      for (int i = 3; i < 7; ++i) {
        if (towgs84[i] != 0.0) return std::string("its datum shift to WGS 84 (TOWGS84) has seven parameters");
      }
      Shift shift;
      shift.translation = {towgs84[0], towgs84[1], towgs84[2]};
      shift.description = "shifted by " + Metres(towgs84[0]) + ", " + Metres(towgs84[1]) + ", " +
                          Metres(towgs84[2]) + " m (its TOWGS84)";
      return shift;
    }
    PjPtr wgs84(proj_create_from_database(context_, "EPSG", "4326", PJ_CATEGORY_CRS, 0, nullptr));
    if (el.IsWgs84() && proj_is_equivalent_to_with_ctx(context_, geodetic, wgs84.get(),
                                                       PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS)) {
      return Shift{{}, "no shift (WGS 84)", {}};
    }
    std::unique_ptr<PJ_OPERATION_FACTORY_CONTEXT, FactoryDeleter> factory(
        proj_create_operation_factory_context(context_, nullptr), FactoryDeleter{context_});
    proj_operation_factory_context_set_area_of_interest(context_, factory.get(), area_.west, area_.south,
                                                        area_.east, area_.north);
    // Partial intersection also lists operations that reach only part of the map; Covers sorts
    // those out below. Operations whose grid files are missing are dropped, so they cannot hide
    // one that can run.
    proj_operation_factory_context_set_spatial_criterion(context_, factory.get(),
                                                         PROJ_SPATIAL_CRITERION_PARTIAL_INTERSECTION);
    proj_operation_factory_context_set_grid_availability_use(
        context_, factory.get(), PROJ_GRID_AVAILABILITY_DISCARD_OPERATION_IF_MISSING_GRID);
    std::unique_ptr<PJ_OBJ_LIST, ListDeleter> operations(
        proj_create_operations(context_, geodetic, wgs84.get(), factory.get()));
    // A null list counts as empty and leads to the reason after the loop.
    const int count = operations ? proj_list_get_count(operations.get()) : 0;
    // The first transformation that can run and covers the whole map is the one PROJ uses for every point
    // of it (the list is sorted best first; a ballpark covers the world).
    for (int i = 0; i < count; ++i) {
      PjPtr operation(proj_list_get(context_, operations.get(), i));
      if (!proj_coordoperation_is_instantiable(context_, operation.get()) || !Covers(operation.get()))
        continue;
      const std::string name = CleanName(proj_get_name(operation.get()), "a transformation");
      if (proj_coordoperation_has_ballpark_transformation(context_, operation.get())) {
        return Ballpark(operation.get(), el, datumName);
      }
      const char* pipeline = proj_as_proj_string(context_, operation.get(), PJ_PROJ_5, nullptr);
      if (pipeline == nullptr) return "PROJ cannot write its datum shift " + name;
      const auto translation = TranslationsOf(pipeline);
      if (const std::string* reason = std::get_if<std::string>(&translation)) {
        return "its datum shift to WGS 84 (" + name + ") is " + *reason;
      }
      const std::array<double, 3>& t = std::get<std::array<double, 3>>(translation);
      if (t == std::array<double, 3>{} && !el.IsWgs84OrGrs80()) {
        // A null offset between different ellipsoids keeps latitudes and longitudes, like a ballpark.
        return Ballpark(operation.get(), el, datumName);
      }
      Shift shift;
      shift.translation = t;
      shift.description = t == std::array<double, 3>{} ? "no shift (" + name + ")"
                                                       : "shifted by " + Metres(t[0]) + ", " + Metres(t[1]) +
                                                             ", " + Metres(t[2]) + " m (" + name + ")";
      return shift;
    }
    return "PROJ knows no transformation from " + datumName + " to WGS 84 for the map's area";
  }

 private:
  // An operation that states no area of use is taken to cover the map.
  bool Covers(const PJ* operation) const {
    double west = 0, south = 0, east = 0, north = 0;
    if (!proj_get_area_of_use(context_, operation, &west, &south, &east, &north, nullptr)) return true;
    if (west == -1000) return true;  // unknown area
    // An area from 170 to -170 has west > east. A map from 175 to 178 lies inside it by its west
    // edge alone; the ordinary test would fail because 178 is not <= -170.
    const bool wraps = west > east;  // across the antimeridian
    const bool lonInside =
        wraps ? (area_.west >= west || area_.east <= east) : (area_.west >= west && area_.east <= east);
    return lonInside && area_.south >= south && area_.north <= north;
  }

  // Three translations that move the map's centre as the ballpark does (not at all in latitude and
  // longitude); elsewhere on the map they differ from it by the change of the ellipsoids' difference,
  // which the importer's check measures.
  ShiftOrReason Ballpark(const PJ* operation, const Ellipsoid& el, const std::string& datumName) const {
    Shift shift;
    // Between these two ellipsoids equal latitudes and longitudes are practically the same point,
    // so zero translations serve.
    if (el.IsWgs84OrGrs80()) {
      shift.description = "no shift (" + datumName + " is on the WGS 84 or GRS 80 ellipsoid)";
      return shift;
    }
    // Normalising puts longitude before latitude whatever the axis order of the systems, which is
    // the order in which the centre is passed.
    PjPtr normalised(proj_normalize_for_visualization(context_, operation));
    PJ_COORD centre = proj_coord(area_.CentreLon(), area_.CentreLat(), 0, 0);
    const PJ_COORD moved = proj_trans(normalised.get(), PJ_FWD, centre);
    // PROJ reports a failed transformation as infinite coordinates.
    if (!std::isfinite(moved.lp.lam) || !std::isfinite(moved.lp.phi)) {
      return "PROJ cannot shift the map's centre from " + datumName + " to WGS 84";
    }
    // The translation is the difference between the geocentric positions of the centre on the two
    // ellipsoids. With a = 6377397.155 and a centre at latitude 0, longitude 0 it is about
    // 739.845, 0, 0. It is rounded to the millimetre.
    const std::array<double, 3> from = Geocentric(el, centre.lp.phi, centre.lp.lam);
    const std::array<double, 3> to = Geocentric({kWgs84A, 1 / kWgs84InverseF}, moved.lp.phi, moved.lp.lam);
    for (int i = 0; i < 3; ++i) shift.translation[i] = std::round((to[i] - from[i]) * 1000) / 1000;
    shift.description = "shifted by " + Metres(shift.translation[0]) + ", " + Metres(shift.translation[1]) +
                        ", " + Metres(shift.translation[2]) + " m (PROJ's ballpark at the map's centre)";
    shift.warnings.push_back("PROJ knows no datum shift from " + datumName +
                             " to WGS 84 for this map, only a ballpark that keeps latitudes and longitudes "
                             "(off by up to some 100 m); the map follows GDAL in this. A raster whose system "
                             "carries its TOWGS84 gives the true shift.");
    return shift;
  }

  PJ_CONTEXT* context_;
  LonLatBox area_;
};

// A parameter of a conversion by its EPSG code, in degrees (angles) or metres (lengths) or as it stands.
std::optional<double> Parameter(PJ_CONTEXT* context, const PJ* conversion, const char* code) {
  const int count = proj_coordoperation_get_param_count(context, conversion);
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    const char* authority = nullptr;
    const char* parameterCode = nullptr;
    double value = 0.0;
    double factor = 1.0;
    const char* unitName = nullptr;
    const char* unitCategory = nullptr;
    if (!proj_coordoperation_get_param(context, conversion, i, &name, &authority, &parameterCode, &value,
                                       nullptr, &factor, &unitName, nullptr, nullptr, &unitCategory)) {
      continue;
    }
    if (parameterCode == nullptr || std::strcmp(parameterCode, code) != 0) continue;
    if (unitCategory != nullptr && std::strcmp(unitCategory, "angular") == 0) {
      // Degrees as given, not through radians (15 stays 15).
      if (unitName != nullptr && std::strcmp(unitName, "degree") == 0) return value;
      // The factor leads to radians first: 50 grads times 0.01570796 are 0.7854 radians, or 45
      // degrees.
      return value * factor * kDegrees;
    }
    // A false easting of 2000000 US survey feet becomes 609601.2192 m, so lengths reach the
    // definition in metres whatever the unit of the system.
    return value * factor;
  }
  return std::nullopt;
}

// Lambert conic of one standard parallel: m(phi) and t(phi) as in the two-parallel formulas.
struct ConeFunctions {
  double e;
  // Radius of the parallel divided by the semi-major axis. Here e is the eccentricity itself, not
  // its square, and phi is in radians.
  double M(double phi) const { return std::cos(phi) / std::sqrt(1 - e * e * std::sin(phi) * std::sin(phi)); }
  double T(double phi) const {
    const double s = std::sin(phi);
    return std::tan(kPi / 4 - phi / 2) / std::pow((1 - e * s) / (1 + e * s), e / 2);
  }
};

// The two standard parallels of the conic of one parallel phi0 with scale k0 < 1 there: the latitudes, one
// on each side, where its scale k(phi) = k0 (m0 / m) (t / t0)^n with n = sin phi0 is 1. Empty where the scale
// does not reach 1.
std::optional<std::array<double, 2>> SecantParallels(const Ellipsoid& el, double phi0, double k0) {
  // Needs k0 < 1, so that scaleMinusOne is negative at phi0 and a zero can be bracketed on each
  // side. Near phi0 the scale grows about as 1 + d * d / 2, so k0 = 0.9996 puts the parallels some
  // 1.6 degrees away. The southern one comes first; the results are in degrees.
  const ConeFunctions cone{std::sqrt(el.E2())};
  const double n = std::sin(phi0);
  const double m0 = cone.M(phi0);
  const double t0 = cone.T(phi0);
  auto scaleMinusOne = [&](double phi) { return k0 * m0 / cone.M(phi) * std::pow(cone.T(phi) / t0, n) - 1; };
  std::array<double, 2> parallels{};
  // Stops short of the poles, where M goes to zero and the scale cannot be evaluated.
  const double limit = 89.5 / kDegrees;
  for (int side = 0; side < 2; ++side) {
    double inner = phi0;
    double outer = side == 0 ? -limit : limit;
    // No change of sign up to the limit means no parallel on this side, as can happen when phi0 is
    // close to a pole.
    if (scaleMinusOne(outer) <= 0) return std::nullopt;
    for (int i = 0; i < 200 && std::fabs(outer - inner) > 1e-15; ++i) {
      const double middle = (inner + outer) / 2;
      (scaleMinusOne(middle) < 0 ? inner : outer) = middle;
    }
    parallels[side] = (inner + outer) / 2 * kDegrees;
  }
  return parallels;
}

// The first field must not be empty, or its separator would be left out and the other fields would
// move up one place. Callers pass a cleaned name or a literal there.
std::string Join(std::initializer_list<std::string> fields) {
  std::string text;
  for (const std::string& field : fields) {
    if (!text.empty()) text += ';';
    text += field;
  }
  return text;
}

}  // namespace

// Writes the shortest digits that read back as the same double, without exponent and independent
// of the locale. Zero is handled apart so that -0.0 does not become "-0". The buffer holds the
// longest fixed forms, which take well over 300 characters.
std::string DefinitionNumber(double value) {
  if (value == 0.0) return "0";
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

OGRSpatialReference UtmSystemAt(double lon, double lat) {
  // Brings the longitude into 0 to 360 counted from the antimeridian. Longitude 13 gives 193 and
  // zone 33, so latitude 52 there selects EPSG 32633; longitude 180 wraps to 0 and zone 1.
  double wrapped = std::fmod(lon + 180.0, 360.0);
  if (wrapped < 0) wrapped += 360.0;
  // Adding 360 to a tiny negative remainder can round to 360 itself, which would give zone 61.
  const int zone = std::min(60, static_cast<int>(wrapped / 6.0) + 1);
  OGRSpatialReference utm;
  utm.importFromEPSG((lat >= 0 ? 32600 : 32700) + zone);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return utm;
}

// Each check that fails returns at once with whyNot set; the system is stored in the verdict only
// at the very end.
SystemVerdict AnalyseSystem(const OGRSpatialReference& srs, const LonLatBox& area) {
  SystemVerdict verdict;
  if (!srs.IsProjected()) {
    verdict.whyNot = "latitude and longitude are no plane grid";
    return verdict;
  }
  // Declared before the PROJ objects made in it, so that it is destroyed after them.
  std::unique_ptr<PJ_CONTEXT, ContextDeleter> owner(proj_context_create());
  PJ_CONTEXT* context = owner.get();
  char* wkt = nullptr;
  const char* wktOptions[] = {"FORMAT=WKT2_2019", nullptr};
  srs.exportToWkt(&wkt, wktOptions);
  PjPtr crs(proj_create(context, wkt));
  CPLFree(wkt);
  if (!crs) {
    verdict.whyNot = "PROJ cannot read its coordinate system";
    return verdict;
  }
  // A bound system wraps another one together with its shift to WGS 84; only the wrapped one is
  // examined from here on. The source is fetched before reset destroys the wrapper.
  if (proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS) crs.reset(proj_get_source_crs(context, crs.get()));
  if (!crs || proj_get_type(crs.get()) != PJ_TYPE_PROJECTED_CRS) {
    verdict.whyNot = "its coordinate system is no plain projected one";
    return verdict;
  }

  PjPtr conversion(proj_crs_get_coordoperation(context, crs.get()));
  const char* methodName = nullptr;
  const char* methodAuthority = nullptr;
  const char* methodCode = nullptr;
  proj_coordoperation_get_method_info(context, conversion.get(), &methodName, &methodAuthority, &methodCode);
  // Codes of other authorities do not count: the method is then empty and is refused below.
  const std::string method =
      methodCode != nullptr && methodAuthority != nullptr && std::strcmp(methodAuthority, "EPSG") == 0
          ? methodCode
          : "";
  const std::string projectionName = CleanName(methodName, "its projection");
  if (method != "9807" && method != "9801" && method != "9802") {
    verdict.whyNot = projectionName + " is neither a transverse Mercator nor a Lambert conformal conic";
    return verdict;
  }

  PjPtr meridian(proj_get_prime_meridian(context, crs.get()));
  double meridianLongitude = 0.0;
  proj_prime_meridian_get_parameters(context, meridian.get(), &meridianLongitude, nullptr, nullptr);
  // The datum, grid and conic texts have no field for a prime meridian, so longitudes must count
  // from Greenwich.
  if (meridianLongitude != 0.0) {
    verdict.whyNot = "its prime meridian is not Greenwich's";
    return verdict;
  }

  // The axes: east and north (in either order; GDAL gives the pixels easting first), one linear unit.
  PjPtr cs(proj_crs_get_coordinate_system(context, crs.get()));
  double unit = 0.0;
  bool east = false;
  bool north = false;
  for (int axis = 0; axis < proj_cs_get_axis_count(context, cs.get()) && axis < 2; ++axis) {
    const char* direction = nullptr;
    double factor = 0.0;
    proj_cs_get_axis_info(context, cs.get(), axis, nullptr, nullptr, &direction, &factor, nullptr, nullptr,
                          nullptr);
    if (direction != nullptr && std::strcmp(direction, "east") == 0) east = true;
    if (direction != nullptr && std::strcmp(direction, "north") == 0) north = true;
    if (axis == 0) unit = factor;
    // Differing units set the unit to zero, which the check below refuses along with wrong
    // directions.
    if (axis == 1 && factor != unit) unit = 0.0;
  }
  if (!east || !north || !(unit > 0.0)) {
    verdict.whyNot = "its axes do not point east and north in one unit";
    return verdict;
  }

  PjPtr ellipsoidObject(proj_get_ellipsoid(context, crs.get()));
  Ellipsoid el;
  double b = 0.0;
  int inverseComputed = 0;
  double inverseFlattening = 0.0;
  proj_ellipsoid_get_parameters(context, ellipsoidObject.get(), &el.a, &b, &inverseComputed,
                                &inverseFlattening);
  // PROJ gives a sphere an inverse flattening of 0, which stays f = 0 here.
  el.f = inverseFlattening != 0.0 ? 1 / inverseFlattening : 0.0;
  PjPtr geodetic(proj_crs_get_geodetic_crs(context, crs.get()));
  // The forced variant also yields a datum where the system refers to a datum ensemble.
  PjPtr datum(proj_crs_get_datum_forced(context, crs.get()));
  std::string datumName = CleanName(datum ? proj_get_name(datum.get()) : nullptr, "its datum");
  // PROJ names a datum made from a PROJ string after its ellipsoid and TOWGS84: the ellipsoid says enough.
  if (datumName.rfind("Unknown based on", 0) == 0) {
    datumName = CleanName(proj_get_name(ellipsoidObject.get()), "its datum");
  }

  const ShiftOrReason shiftOrReason = ShiftFinder(context, area).Find(srs, geodetic.get(), el, datumName);
  if (const std::string* reason = std::get_if<std::string>(&shiftOrReason)) {
    verdict.whyNot = *reason;
    return verdict;
  }
  const Shift& shift = std::get<Shift>(shiftOrReason);

  MapSystem system;
  system.metresPerUnit = unit;
  system.warnings = shift.warnings;
  // Written as plain zeros, so that no rounding remnant of the differences gets into the text.
  if (el.IsWgs84() && shift.translation == std::array<double, 3>{}) {
    system.datumText = Join({datumName, "0", "0", "0", "0", "0"});
  } else {
    // The ellipsoid is given as differences, WGS 84 minus its own, with that of the flattening
    // times 10000. For a = 6377397.155 and an inverse flattening of 299.1528128 these are about
    // 739.845 and 0.100375.
    system.datumText =
        Join({datumName, DefinitionNumber(kWgs84A - el.a), DefinitionNumber((kDatumsWgs84F - el.f) * 1e4),
              DefinitionNumber(shift.translation[0]), DefinitionNumber(shift.translation[1]),
              DefinitionNumber(shift.translation[2])});
  }
  const std::string gridName = CleanName(srs.GetName(), "Grid");
  datums::GeoEngine engine;
  engine.SetDatum(system.datumText.c_str());
  if (!engine.DatumSet()) {
    verdict.whyNot = "its datum cannot be written as a definition";
    return verdict;
  }

  auto need = [&](const char* code) {
    const std::optional<double> value = Parameter(context, conversion.get(), code);
    if (!value) throw ImportError("PROJ gives no parameter " + std::string(code) + " for " + projectionName);
    return *value;
  };
  if (method == "9807") {
    const double lat0 = need("8801");
    const double lon0 = need("8802");
    const double k0 = need("8805");
    const double falseEasting = need("8806");
    const double falseNorthing = need("8807");
    // Northings count from the equator here: a latitude of origin moves the false northing by the scaled
    // meridian arc to it, measured with the library's own series.
    double arc = 0.0;
    if (lat0 != 0.0) {
      // A temporary grid with the same meridian and scale but no false origin, so the northing at
      // (lat0, lon0) is the scaled arc itself. It relies on the datum set above and is replaced by
      // the real grid below. An arc of 5000000 with a false northing of -100000 gives -5100000.
      engine.SetGrid(
          Join({"arc", "0", DefinitionNumber(lon0), DefinitionNumber(k0), DefinitionNumber(k0), "0", "0"})
              .c_str());
      arc = engine.UserToGrid({lat0, lon0}).value_or(datums::PlanePosition{}).northing;
    }
    system.gridText = Join({gridName, "0", DefinitionNumber(lon0), DefinitionNumber(k0), DefinitionNumber(k0),
                            DefinitionNumber(falseNorthing - arc), DefinitionNumber(falseEasting)});
    engine.SetGrid(system.gridText.c_str());
    if (!engine.GridSet()) {
      verdict.whyNot = "its grid cannot be written as a definition";
      return verdict;
    }
    system.description = "transverse Mercator on " + datumName + ", " + shift.description;
  } else {
    double lat0 = 0, lon0 = 0, parallel1 = 0, parallel2 = 0, falseEasting = 0, falseNorthing = 0;
    std::optional<double> oneParallelScale;
    if (method == "9802") {
      lat0 = need("8821");
      lon0 = need("8822");
      parallel1 = need("8823");
      parallel2 = need("8824");
      falseEasting = need("8826");
      falseNorthing = need("8827");
      if (parallel1 == parallel2) {
        // A tangent cone: the calibration takes up where its false origin lies.
        lat0 = parallel1;
        // Scale 1 sends a tangent cone through the branch for cones without a secant equivalent.
        oneParallelScale = 1.0;
      }
    } else {
      lat0 = need("8801");
      lon0 = need("8802");
      oneParallelScale = need("8805");
      falseEasting = need("8806");
      falseNorthing = need("8807");
    }
    if (oneParallelScale) {
      // A cone of one parallel is the cone of two parallels where its scale is 1. With a scale of 1 or more
      // there are none; the cone of scale 0.99 has the same shape, and the calibration takes up the scale.
      const bool secant = *oneParallelScale < 1.0;
      const auto parallels = SecantParallels(el, lat0 / kDegrees, secant ? *oneParallelScale : 0.99);
      if (!parallels) {
        verdict.whyNot = "its Lambert conic of one standard parallel has no equivalent of two";
        return verdict;
      }
      parallel1 = (*parallels)[0];
      parallel2 = (*parallels)[1];
      system.planeIsNative = secant;
    }
    // The false northing comes before the false easting, as in the grid text.
    system.conicText =
        Join({gridName, DefinitionNumber(lat0), DefinitionNumber(lon0), DefinitionNumber(parallel1),
              DefinitionNumber(parallel2), DefinitionNumber(falseNorthing), DefinitionNumber(falseEasting)});
    engine.SetConic(system.conicText.c_str());
    if (!engine.ConicSet()) {
      verdict.whyNot = "its Lambert conic has no finite constants";
      return verdict;
    }
    system.description = "Lambert conformal conic on " + datumName + ", " + shift.description;
  }
  verdict.system = std::move(system);
  return verdict;
}

}  // namespace trailmark::mapimport
