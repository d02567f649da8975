// Fuzz input read as a stored parameter mapping table, written back and read once more. No stored
// count may make the table larger than its bound, and what is written must read back into the
// same table.
#include "support/StateRoundTrip.h"

#include "audio/pluginhost/mapping/ParamsMappingTable.h"

#include <cstddef>
#include <cstdint>

using Corvel::Audio::PluginHost::CParamsMappingTable;

namespace {

void CheckMappingBound(const CParamsMappingTable& table)
{
    if (table.GetEntries().GetSize() > Corvel::Audio::PluginHost::kMaxParamsMappingEntries)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CParamsMappingTable table;
    CParamsMappingTable firstRead;
    CorvelFuzz::RoundTripState(data, size, "Mapping", table, [&]() {
        CheckMappingBound(table);
        firstRead = table;
    });
    CheckMappingBound(table);
    if (size > 0 && !table.IsEqual(firstRead))
        __builtin_trap();
    return 0;
}
