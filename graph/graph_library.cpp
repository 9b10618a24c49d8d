#include "graph/graph_library.h"

namespace trailmark::graph {

const DispatchTable<GraphLibrary, GraphLibrary::kProcedureCount> GraphLibrary::kProcedures{{{
    &GraphLibrary::Unbuilt<1>,   // 1
    &GraphLibrary::Unbuilt<2>,   // 2
    &GraphLibrary::Unbuilt<3>,   // 3
    &GraphLibrary::Unbuilt<4>,   // 4
    &GraphLibrary::Unbuilt<5>,   // 5
    &GraphLibrary::Unbuilt<6>,   // 6
    &GraphLibrary::Unbuilt<7>,   // 7
    &GraphLibrary::Unbuilt<8>,   // 8
    &GraphLibrary::Unbuilt<9>,   // 9
    &GraphLibrary::Unbuilt<10>,  // 10
    &GraphLibrary::Unbuilt<11>,  // 11
    &GraphLibrary::Unbuilt<12>,  // 12
    &GraphLibrary::Unbuilt<13>,  // 13
    &GraphLibrary::Unbuilt<14>,  // 14
    &GraphLibrary::Unbuilt<15>,  // 15
    &GraphLibrary::Unbuilt<16>,  // 16
    &GraphLibrary::Unbuilt<17>,  // 17
    &GraphLibrary::Unbuilt<18>,  // 18
    &GraphLibrary::Unbuilt<19>,  // 19
    &GraphLibrary::Unbuilt<20>,  // 20
    &GraphLibrary::Unbuilt<21>,  // 21
    &GraphLibrary::Unbuilt<22>,  // 22
    &GraphLibrary::Unbuilt<23>,  // 23
    &GraphLibrary::Unbuilt<24>,  // 24
    &GraphLibrary::Unbuilt<25>,  // 25
    &GraphLibrary::Unbuilt<26>,  // 26
    &GraphLibrary::Unbuilt<27>,  // 27
    &GraphLibrary::Unbuilt<28>,  // 28
    &GraphLibrary::Unbuilt<29>,  // 29
    &GraphLibrary::Unbuilt<30>,  // 30
    &GraphLibrary::Unbuilt<31>,  // 31
    &GraphLibrary::Unbuilt<32>,  // 32
    &GraphLibrary::Unbuilt<33>,  // 33
    &GraphLibrary::Unbuilt<34>,  // 34
    &GraphLibrary::Unbuilt<35>,  // 35
    &GraphLibrary::Unbuilt<36>,  // 36
    &GraphLibrary::Unbuilt<37>,  // 37
    &GraphLibrary::Unbuilt<38>,  // 38
    &GraphLibrary::Unbuilt<39>,  // 39
    &GraphLibrary::Unbuilt<40>,  // 40
    &GraphLibrary::Unbuilt<41>,  // 41
    &GraphLibrary::Unbuilt<42>,  // 42
    &GraphLibrary::Unbuilt<43>,  // 43
    &GraphLibrary::Unbuilt<44>,  // 44
    &GraphLibrary::Unbuilt<45>,  // 45
    &GraphLibrary::Unbuilt<46>,  // 46
    &GraphLibrary::Unbuilt<47>,  // 47
}}};

}  // namespace trailmark::graph
