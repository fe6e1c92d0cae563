// The floors composed from a record of chain_floors, and the table described for the tools.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lcc::chain::floors {

// The keys of the record's context that the composition reads.
inline constexpr const char* kIterationsKey = "floors_iterations";
inline constexpr const char* kFinalizationVotersKey = "floors_finalization_voters";

// The sizes of a --sizes value, each a whole number from 1 to a million; false when one is not.
bool ReadSizes(std::string_view list, std::vector<std::size_t>& sizes);

// The sizes of the fills and appends that the floors ask for at this iteration count. A
// threshold of 0 voters asks for every step that any threshold needs.
std::vector<std::size_t> SizesAsked(std::size_t iterations);

// Prints, as JSON, the table's fixed count and every benchmark in order with its counts.
// Returns the exit status.
int Describe();

// Prints, as JSON, every benchmark's floor and warm figure in order, in nanoseconds (null where a
// step it needs was not measured), from the record at path. Returns the exit status: 1, with one
// line on stderr, for a record that cannot be used.
int Compose(const std::string& path);

}  // namespace lcc::chain::floors
