#include "datums/datums_library.h"

namespace trailmark::datums {

const DispatchTable<DatumsLibrary, DatumsLibrary::kProcedureCount> DatumsLibrary::kProcedures{{{
    &DatumsLibrary::Unbuilt<1>,  // 1
    &DatumsLibrary::Unbuilt<2>,  // 2
    &DatumsLibrary::Unbuilt<3>,  // 3
    &DatumsLibrary::Unbuilt<4>,  // 4
    &DatumsLibrary::Unbuilt<5>,  // 5
    &DatumsLibrary::Unbuilt<6>,  // 6
    &DatumsLibrary::Unbuilt<7>,  // 7
    &DatumsLibrary::Unbuilt<8>,  // 8
    &DatumsLibrary::Unbuilt<9>,  // 9
    &DatumsLibrary::Unbuilt<10>,  // 10
    &DatumsLibrary::Unbuilt<11>,  // 11
    &DatumsLibrary::Unbuilt<12>,  // 12
    &DatumsLibrary::Unbuilt<13>,  // 13
    &DatumsLibrary::Unbuilt<14>,  // 14
    &DatumsLibrary::Unbuilt<15>,  // 15
    &DatumsLibrary::Unbuilt<16>,  // 16
    &DatumsLibrary::Unbuilt<17>,  // 17
    &DatumsLibrary::Unbuilt<18>,  // 18
    &DatumsLibrary::Unbuilt<19>,  // 19
    &DatumsLibrary::Unbuilt<20>,  // 20
    &DatumsLibrary::Unbuilt<21>,  // 21
    &DatumsLibrary::Unbuilt<22>,  // 22
    &DatumsLibrary::Unbuilt<23>,  // 23
    &DatumsLibrary::Unbuilt<24>,  // 24
    &DatumsLibrary::Unbuilt<25>,  // 25
    &DatumsLibrary::Unbuilt<26>,  // 26
    &DatumsLibrary::Unbuilt<27>,  // 27
    &DatumsLibrary::Unbuilt<28>,  // 28
    &DatumsLibrary::Unbuilt<29>,  // 29
    &DatumsLibrary::Unbuilt<30>,  // 30
    &DatumsLibrary::Unbuilt<31>,  // 31
    &DatumsLibrary::Unbuilt<32>,  // 32
    &DatumsLibrary::Unbuilt<33>,  // 33
    &DatumsLibrary::Unbuilt<34>,  // 34
    &DatumsLibrary::Unbuilt<35>,  // 35
    &DatumsLibrary::Unbuilt<36>,  // 36
}}};

}  // namespace trailmark::datums
