// Set<ID>::UnmarshalJSON on arbitrary bytes: an accepted input must write back out and read in
// again to an equal set; a rejected one must leave the set as it was.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ids/id.h"
#include "math/set/set_json.h"
#include "testing/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lcc::fuzz::Require;
  using lcc::ids::ID;
  using lcc::set::Set;

  static const ID kA = lcc::ids::Empty.Prefix({1});
  static const ID kB = lcc::ids::Empty.Prefix({2});
  Set<ID> before;
  before.Add(kA, kB);

  Set<ID> s = before;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const lcc::Error err = s.UnmarshalJSON(input)) {
    Require(!err.Message().empty(), "an error without a message");
    Require(s.Equals(before), "a rejected input changed the set");
    return 0;
  }
  const auto [text, err] = s.MarshalJSON();
  Require(!err, "an accepted set cannot be written");
  Set<ID> again;
  Require(!again.UnmarshalJSON(text), "the written form is rejected");
  Require(again.Equals(s), "the written form reads back to another set");
  return 0;
}
