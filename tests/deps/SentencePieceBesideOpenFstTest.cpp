#include <fst/fstlib.h>
#include <gtest/gtest.h>
#include <sentencepiece_processor.h>

// Both libraries export a "help" flag of their own type; the process must end cleanly
// with both loaded, the word-piece processor's flag built in its own storage.
TEST(SentencePieceBesideOpenFstTest, BothLibrariesWorkInOneProcessAndItEndsCleanly) {
    fst::StdVectorFst machine;
    machine.SetStart(machine.AddState());
    machine.SetFinal(machine.Start(), fst::TropicalWeight::One());
    EXPECT_EQ(machine.NumStates(), 1);

    sentencepiece::SentencePieceProcessor processor;
    EXPECT_FALSE(processor.LoadFromSerializedProto("not a model").ok());
}
