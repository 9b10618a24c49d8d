#include "machstat/machstat_library.h"

namespace trailmark::machstat {

const DispatchTable<MachstatLibrary, MachstatLibrary::kProcedureCount> MachstatLibrary::kProcedures{{{
    &MachstatLibrary::UnbuiltShared<1>,   // 1
    &MachstatLibrary::UnbuiltShared<1>,   // 2
    &MachstatLibrary::Unbuilt<3>,         // 3
    &MachstatLibrary::Unbuilt<4>,         // 4
    &MachstatLibrary::Unbuilt<5>,         // 5
    &MachstatLibrary::Unbuilt<6>,         // 6
    &MachstatLibrary::Unbuilt<7>,         // 7
    &MachstatLibrary::Unbuilt<8>,         // 8
    &MachstatLibrary::Unbuilt<9>,         // 9
    &MachstatLibrary::Unbuilt<10>,        // 10
    &MachstatLibrary::Unbuilt<11>,        // 11
    &MachstatLibrary::Unbuilt<12>,        // 12
    &MachstatLibrary::Unbuilt<13>,        // 13
    &MachstatLibrary::UnbuiltShared<14>,  // 14
    &MachstatLibrary::UnbuiltShared<14>,  // 15
    &MachstatLibrary::Unbuilt<16>,        // 16
    &MachstatLibrary::Unbuilt<17>,        // 17
    &MachstatLibrary::Unbuilt<18>,        // 18
    &MachstatLibrary::Unbuilt<19>,        // 19
    &MachstatLibrary::Unbuilt<20>,        // 20
    &MachstatLibrary::UnbuiltShared<21>,  // 21
    &MachstatLibrary::UnbuiltShared<21>,  // 22
    &MachstatLibrary::UnbuiltShared<21>,  // 23
    &MachstatLibrary::UnbuiltShared<21>,  // 24
    &MachstatLibrary::UnbuiltShared<21>,  // 25
    &MachstatLibrary::UnbuiltShared<21>,  // 26
    &MachstatLibrary::UnbuiltShared<21>,  // 27
    &MachstatLibrary::UnbuiltShared<21>,  // 28
    &MachstatLibrary::UnbuiltShared<21>,  // 29
    &MachstatLibrary::UnbuiltShared<21>,  // 30
    &MachstatLibrary::Unbuilt<31>,        // 31
    &MachstatLibrary::Unbuilt<32>,        // 32
    &MachstatLibrary::Unbuilt<33>,        // 33
    &MachstatLibrary::Unbuilt<34>,        // 34
    &MachstatLibrary::Unbuilt<35>,        // 35
    &MachstatLibrary::Unbuilt<36>,        // 36
    &MachstatLibrary::Unbuilt<37>,        // 37
    &MachstatLibrary::Unbuilt<38>,        // 38
    &MachstatLibrary::Unbuilt<39>,        // 39
    &MachstatLibrary::Unbuilt<40>,        // 40
    &MachstatLibrary::Unbuilt<41>,        // 41
    &MachstatLibrary::Unbuilt<42>,        // 42
    &MachstatLibrary::Unbuilt<43>,        // 43
    &MachstatLibrary::Unbuilt<44>,        // 44
    &MachstatLibrary::Unbuilt<45>,        // 45
    &MachstatLibrary::Unbuilt<46>,        // 46
    &MachstatLibrary::Unbuilt<47>,        // 47
    &MachstatLibrary::Unbuilt<48>,        // 48
    &MachstatLibrary::Unbuilt<49>,        // 49
    &MachstatLibrary::Unbuilt<50>,        // 50
    &MachstatLibrary::Unbuilt<51>,        // 51
    &MachstatLibrary::Unbuilt<52>,        // 52
}}};

}  // namespace trailmark::machstat
