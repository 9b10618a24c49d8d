#include "gps/gps_library.h"

namespace trailmark::gps {

const DispatchTable<GpsLibrary, GpsLibrary::kProcedureCount> GpsLibrary::kProcedures{{{
    &GpsLibrary::Unbuilt<1>,  // 1
    &GpsLibrary::Unbuilt<2>,  // 2
    &GpsLibrary::Unbuilt<3>,  // 3
    &GpsLibrary::Unbuilt<4>,  // 4
    &GpsLibrary::Unbuilt<5>,  // 5
    &GpsLibrary::Unbuilt<6>,  // 6
    &GpsLibrary::Unbuilt<7>,  // 7
    &GpsLibrary::Unbuilt<8>,  // 8
    &GpsLibrary::Unbuilt<9>,  // 9
    &GpsLibrary::Unbuilt<10>,  // 10
    &GpsLibrary::Unbuilt<11>,  // 11
    &GpsLibrary::Unbuilt<12>,  // 12
    &GpsLibrary::Unbuilt<13>,  // 13
    &GpsLibrary::Unbuilt<14>,  // 14
    &GpsLibrary::Unbuilt<15>,  // 15
    &GpsLibrary::Unbuilt<16>,  // 16
    &GpsLibrary::Unbuilt<17>,  // 17
    &GpsLibrary::Unbuilt<18>,  // 18
    &GpsLibrary::Unbuilt<19>,  // 19
    &GpsLibrary::Unbuilt<20>,  // 20
    &GpsLibrary::Unbuilt<21>,  // 21
}}};

}  // namespace trailmark::gps
