/*
 * Checks how FST archives held in memory are recognised, opened, walked and loaded. The early
 * tests read archives from disk through the test helpers and compare header, reader type, keys and
 * contents for the table, list and single FST kinds. The loading tests then build a small table by
 * hand, so that the offset of each field is known, and overwrite chosen fields to see that damaged
 * data ends in an exception and a specific message. Where a test expects messages it captures
 * stderr around the call, since the reason for a failure is logged there.
 */
#include "FarReaderClass.h"

#include <fst/symbol-table.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "FarArchiveProbes.h"
#include "Fst.h"
#include "TestBlobs.h"
#include "vorlat/FstOperations.h"

namespace vorlat {
namespace {

using test::archive;
using test::Bytes;

// The blob is only a pointer and a size, so the vector has to outlive whatever reads through it.
Blob blobOf(const Bytes& bytes) { return Blob{bytes.data(), bytes.size()}; }

// The arcs of the archives' FST "a": a:x b:y.
std::string outputOf(const fst::Fst<fst::StdArc>& value) {
  // composeString takes the project's Fst, so the library's FST is first copied into one.
  Fst copy{fst::StdVectorFst(value), nullptr};
  // For the FST a:x b:y the text "ab" leaves a single path, whose output labels spell "xy".
  return fstToString(*shortestPath(*composeString("ab", copy, 0)));
}

TEST(FarArchiveProbes, TellTheToolsArchivesApart) {
  struct Case {
    const char* file;
    const char* kind;
    const char* arcType;
  };
  // The last entry differs from the third in its arc type alone: the kind describes the container,
  // so log arcs still count as "fst".
  const Case cases[] = {{"table.far", "sttable", "standard"},
                        {"list.far", "stlist", "standard"},
                        {"single.fst", "fst", "standard"},
                        {"log.fst", "fst", "log"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = archive(c.file);
    ASSERT_FALSE(bytes.empty());
    FarArchiveHeader header;
    ASSERT_TRUE(readFarHeader(blobOf(bytes), &header));
    EXPECT_EQ(header.archiveType, c.kind);
    EXPECT_EQ(header.arcType, c.arcType);
    // Each predicate is compared with the header's kind, so for every file exactly one of the
    // three has to hold.
    EXPECT_EQ(IsSTTable(blobOf(bytes)), header.archiveType == "sttable");
    EXPECT_EQ(IsSTList(blobOf(bytes)), header.archiveType == "stlist");
    EXPECT_EQ(IsFst(blobOf(bytes)), header.archiveType == "fst");
  }
  FarArchiveHeader header;
  // An empty blob still has a readable header and counts as a list with standard arcs. This is why
  // the "empty" case of the damaged blobs expects a message from the list reader.
  ASSERT_TRUE(readFarHeader(Blob{}, &header));
  EXPECT_EQ(header.archiveType, "stlist");
  EXPECT_EQ(header.arcType, "standard");
}

TEST(FarReaderClass, OpensEveryKindAtItsFirstEntry) {
  const std::pair<const char*, fst::FarType> cases[] = {{"table.far", fst::FarType::STTABLE},
                                                        {"list.far", fst::FarType::STLIST},
                                                        {"single.fst", fst::FarType::FST}};
  for (const auto& [file, type] : cases) {
    SCOPED_TRACE(file);
    const Bytes bytes = archive(file);
    auto reader = FarReaderClass::Open({blobOf(bytes)});
    ASSERT_TRUE(reader);
    ASSERT_FALSE(reader->Error());
    EXPECT_EQ(reader->ArcType(), "standard");
    auto* typed = reader->GetFarReader<fst::StdArc>();
    ASSERT_NE(typed, nullptr);
    // Asking for another arc type than the archive's yields null, so callers have to check the
    // pointer before using it.
    EXPECT_EQ(reader->GetFarReader<fst::LogArc>(), nullptr);
    EXPECT_EQ(typed->Type(), type);
    // A single FST stores no key of its own; the reader reports "blob", the same name that stands
    // in the error messages below.
    EXPECT_EQ(typed->GetKey(), type == fst::FarType::FST ? "blob" : "a");
    EXPECT_EQ(outputOf(*typed->GetFst()), "xy");
  }
}

TEST(FarReaderClass, WalksATableOverSeveralBlobsInKeyOrder) {
  const Bytes bytes = archive("table.far");
  // Both blobs view the same bytes, so each key occurs twice. The walk merges the tables by key
  // and gives "aabb"; reading one after the other would give "abab".
  auto reader = FarReaderClass::Open({blobOf(bytes), blobOf(bytes)});
  ASSERT_TRUE(reader && !reader->Error());
  auto* typed = reader->GetFarReader<fst::StdArc>();
  std::string keys;
  for (; !typed->Done(); typed->Next()) keys += typed->GetKey();
  EXPECT_EQ(keys, "aabb");
  EXPECT_FALSE(typed->Error());
  // The walk above has run to its end, so this also shows that Find can move a finished reader
  // back to an entry.
  ASSERT_TRUE(typed->Find("b"));
  EXPECT_EQ(fst::CountStates(*typed->GetFst()), 3);
  EXPECT_FALSE(typed->Find("c"));
}

TEST(FarReaderClass, WalksAList) {
  const Bytes bytes = archive("list.far");
  auto reader = FarReaderClass::Open({blobOf(bytes)});
  auto* typed = reader->GetFarReader<fst::StdArc>();
  std::string keys;
  for (; !typed->Done(); typed->Next()) keys += typed->GetKey();
  EXPECT_EQ(keys, "ab");
  EXPECT_FALSE(typed->Error());
}

TEST(FarReaderClass, OpensLogArcsThroughTheirOwnOpener) {
  const Bytes bytes = archive("log.fst");
  auto reader = FarReaderClass::Open({blobOf(bytes)});
  ASSERT_TRUE(reader && !reader->Error());
  EXPECT_EQ(reader->ArcType(), "log");
  EXPECT_NE(reader->GetFarReader<fst::LogArc>(), nullptr);
  EXPECT_EQ(reader->GetFarReader<fst::StdArc>(), nullptr);
}

TEST(FarReaderClass, NoBlobsIsNoArchive) {
  // The capture has to start before Open, which reports the missing blob on stderr and returns
  // null instead of throwing.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FarReaderClass::Open({}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: FarReaderClass::Open: empty blob\n");
}

TEST(LoadFstFromFarBlob, LoadsTheFirstFstOfEveryKind) {
  for (const char* file : {"table.far", "list.far", "single.fst"}) {
    const Bytes bytes = archive(file);
    FstPtr grammar = loadFstFromFarBlob(bytes.data(), bytes.size());
    // The table and the list also hold an entry "b"; "xy" shows that entry "a", the first one, was
    // loaded.
    EXPECT_EQ(fstToString(*shortestPath(*composeString("ab", *grammar, 0))), "xy") << file;
  }
}

// A table of the archive "a" alone, with its parts at known offsets.
Bytes tableOfOneEntry() {
  // Layout of the result: magic at 0, version at 4, key length at 8, the key "a" at 12, the FST
  // from 13, then an index of 16 bytes with the entry's position and the number of entries.
  fst::StdVectorFst value;
  value.AddState();
  value.SetStart(0);
  value.SetFinal(0, fst::TropicalWeight::One());
  const Bytes body = test::serialise(value);
  Bytes bytes(8);
  test::poke<std::int32_t>(bytes, 0, kSTTableMagic);
  test::poke<std::int32_t>(bytes, 4, 1);
  bytes.insert(bytes.end(), {1, 0, 0, 0, 'a'});
  bytes.insert(bytes.end(), body.begin(), body.end());
  const std::size_t index = bytes.size();
  bytes.resize(index + 16);
  // The entry begins at its key length, at offset 8, not at the FST itself. Seen from the end,
  // this position lies at end - 16 and the count at end - 8, where the damage below is done.
  test::poke<std::int64_t>(bytes, index, 8);
  test::poke<std::int64_t>(bytes, index + 8, 1);
  return bytes;
}

TEST(LoadFstFromFarBlob, DamagedBlobsFailWithTheirMessage) {
  const Bytes table = tableOfOneEntry();
  const std::size_t end = table.size();
  // Loading the table and serialising the result gives the bare FST without the table around it.
  // It also proves that the undamaged table loads, so the failures below come from the damage.
  const Bytes single = test::serialise(loadFstFromFarBlob(table.data(), end)->value);
  // These assertions pin the offsets patched below; if the serialised layout moved, the test would
  // stop here instead of damaging some other field. The start state takes 42 to 49, the state
  // count 50 to 57, the arc count 58 to 65, and the first state follows at 66 with a weight of 4
  // bytes, which puts its arc count at 70.
  ASSERT_EQ(test::peek<std::int64_t>(single, 50), 1);  // the header's state count
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  // Takes the bytes by value, so each case damages its own copy and the originals stay intact.
  auto patched = [](Bytes bytes, std::size_t offset, std::int64_t value) {
    test::poke(bytes, offset, value);
    return bytes;
  };
  // For fields of 4 bytes: a 64-bit write would also overwrite the field that follows.
  auto patched32 = [](Bytes bytes, std::size_t offset, std::int32_t value) {
    test::poke(bytes, offset, value);
    return bytes;
  };
  fst::StdVectorFst withSymbols = fst::StdVectorFst(loadFstFromFarBlob(table.data(), end)->value);
  fst::SymbolTable symbols("sym");
  symbols.AddSymbol("<epsilon>", 0);
  withSymbols.SetInputSymbols(&symbols);
  const Bytes symbolic = test::serialise(withSymbols);
  // The symbol table starts at 66, after the FST header: 4 bytes of magic, 4 of name length, 3 for
  // "sym" and 8 for the next free key lead to 66 + 19 = 85.
  ASSERT_EQ(test::peek<std::int64_t>(symbolic, 85), 1);  // the symbol table's size
  ASSERT_EQ(test::peek<std::int64_t>(single, 70), 0);  // the first state's arc count
  // The library's own single FST "a": states 0 1 2, arcs 0 -> 1 (97:120) and 1 -> 2.
  const Bytes arcs = archive("single.fst");
  ASSERT_EQ(test::peek<std::int64_t>(arcs, 42), 0);   // the header's start state
  ASSERT_EQ(test::peek<std::int64_t>(arcs, 50), 3);   // its state count
  ASSERT_EQ(test::peek<std::int64_t>(arcs, 70), 1);   // the first state's arc count
  ASSERT_EQ(test::peek<std::int32_t>(arcs, 78), 97);  // that arc's input label
  ASSERT_EQ(test::peek<std::int32_t>(arcs, 82), 120);  // its output label
  ASSERT_EQ(test::peek<std::int32_t>(arcs, 90), 1);   // its next state
  const std::string text = "tokens { name: \"not an archive\" }";
  // The position end - 12 falls inside the index: the upper half of the position field, which is
  // zero, reads as the length of an empty key, and the count after it is then refused as an FST
  // header.
  const Case cases[] = {
      {"empty", {}, "STListReader::STListReader: Wrong file type: blob"},
      {"text", Bytes(text.begin(), text.end()), "ERROR: Error reading FAR: \n"},
      {"short", Bytes{0x5c, 0xf3}, "ERROR: Error reading FAR: \n"},
      {"wrong version", patched32(table, 4, 2), "ReadSTTableHeader: Wrong file version: blob"},
      {"zero count", patched(table, end - 8, 0), "ERROR: Empty FST archive: \n"},
      {"absurd count", patched(table, end - 8, std::int64_t{1} << 60),
       "STTableReader::STTableReader: Error reading file: blob"},
      {"negative count", patched(table, end - 8, -3),
       "STTableReader::STTableReader: Error reading file: blob"},
      {"absurd position", patched(table, end - 16, std::int64_t{1} << 40),
       "ReadSTTableHeader: Error reading file: blob"},
      {"negative position", patched(table, end - 16, -1000),
       "ReadSTTableHeader: Error reading file: blob"},
      {"position in the index", patched(table, end - 16, end - 12),
       "FstHeader::Read: Bad FST header: blob:"},
      {"absurd key length", patched32(table, 8, 0x7fffffff),
       "ReadSTTableHeader: Error reading file: blob"},
      {"absurd state count", patched(single, 50, std::int64_t{1} << 61),
       "Fst::Read: Counts exceed the data"},
      {"absurd arc count", patched(single, 58, std::int64_t{1} << 62),
       "Fst::Read: Counts exceed the data"},
      {"negative state count", patched(single, 50, -7),
       "Fst::Read: Counts exceed the data"},
      {"absurd arcs of one state", patched(single, 70, std::int64_t{1} << 40),
       "Fst::Read: Counts exceed the data"},
      {"negative arcs of one state", patched(single, 70, -1),
       "Fst::Read: Counts exceed the data"},
      {"absurd symbol table", patched(symbolic, 85, std::int64_t{1} << 40),
       "Fst::Read: Counts exceed the data"},
      {"start beyond the states", patched(arcs, 42, 3), "Fst::Read: Start state out of range"},
      {"negative start", patched(arcs, 42, -2), "Fst::Read: Start state out of range"},
      {"next state beyond the states", patched32(arcs, 90, 3),
       "Fst::Read: Arc target out of range"},
      {"negative next state", patched32(arcs, 90, -1), "Fst::Read: Arc target out of range"},
      // Without a state count the states are counted to the end of the data.
      {"next state beyond the counted states", patched32(patched(arcs, 50, -1), 90, 3),
       "Fst::Read: Arc target out of range"},
      {"start beyond the counted states", patched(patched(arcs, 50, -1), 42, 3),
       "Fst::Read: Start state out of range"},
      {"negative input label", patched32(arcs, 78, -5), "Fst::Read: Negative arc label"},
      {"negative output label", patched32(arcs, 82, -1), "Fst::Read: Negative arc label"},
      {"absurd type name", patched32(single, 4, 0x7fffffff), "FstHeader::Read: Read failed"},
      {"truncated", Bytes(single.begin(), single.begin() + 60), "FstHeader::Read: Read failed"},
      {"constant FST", archive("const.fst"), "Fst::Read: Unknown FST type const"},
      {"log arcs", archive("log.fst"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Captured anew for each case, so a message from one case cannot satisfy the next.
    testing::internal::CaptureStderr();
    EXPECT_THROW(loadFstFromFarBlob(c.bytes.data(), c.bytes.size()), std::runtime_error);
    const std::string messages = testing::internal::GetCapturedStderr();
    // A substring is enough, since the log may hold further text around the expected message.
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    // In the library a FATAL message goes with ending the process; damaged data has to surface as
    // an exception instead.
    EXPECT_EQ(messages.find("FATAL"), std::string::npos) << messages;
  }
}

}  // namespace
}  // namespace vorlat
