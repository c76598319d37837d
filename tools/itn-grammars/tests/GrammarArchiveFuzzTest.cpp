#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorlat/FstOperations.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A copy of the archive with a few bytes overwritten, or one aligned word (a
// count, label, target or weight in most of the archive) set to a value that
// damaged data holds: small negatives, small and absurd numbers.
Bytes damaged(const Bytes& archive, std::mt19937& random) {
  Bytes copy = archive;
  std::uniform_int_distribution<std::size_t> offset(0, copy.size() - 4);
  if (random() % 2 == 0) {
    for (int i = 1 + random() % 16; i > 0; --i) copy[offset(random)] = random() & 0xff;
    return copy;
  }
  const std::int32_t values[] = {-1, -2, -1000, 3, 1 << 20, 0x7fffffff,
                                 static_cast<std::int32_t>(random())};
  const std::int32_t value = values[random() % std::size(values)];
  std::memcpy(copy.data() + (offset(random) & ~std::size_t{3}), &value, sizeof value);
  return copy;
}

// Damaged copies of the built grammars are refused with the runtime's error or
// read and used; none may take the process down or corrupt memory (the address
// sanitizer build sees what a plain build would survive by luck).
TEST(ItnGrammarArchives, DamagedCopiesAreRefusedOrUsedSafely) {
  const std::pair<const char*, const char*> grammars[] = {
      {"tagger.far", "i paid twenty five dollars on may fifth"},
      {"verbalizer.far", " tokens {  money { integer_part: \"25\" currency: \"$\" } } "},
  };
  std::mt19937 random(64);
  for (const auto& [name, text] : grammars) {
    const Bytes archive = readFile(std::string(ITN_GRAMMARS_DIR) + "/" + name);
    ASSERT_FALSE(archive.empty()) << name;
    int refused = 0;
    for (int copy = 0; copy < 150; ++copy) {
      SCOPED_TRACE(std::string(name) + " copy " + std::to_string(copy));
      const Bytes bytes = damaged(archive, random);
      testing::internal::CaptureStderr();
      try {
        const vorlat::FstPtr grammar = vorlat::loadFstFromFarBlob(bytes.data(), bytes.size());
        const vorlat::FstPtr lattice = vorlat::composeString(text, *grammar, 0);
        vorlat::countStates(*lattice);
        vorlat::fstToString(*vorlat::shortestPath(*lattice));
      } catch (const std::runtime_error&) {
        ++refused;
      }
      const std::string messages = testing::internal::GetCapturedStderr();
      EXPECT_EQ(messages.find("FATAL"), std::string::npos) << messages;
    }
    EXPECT_GT(refused, 0) << name;
  }
}

}  // namespace
