/*
 * Trains a tiny SentencePiece model on a generated corpus, loads it from disk and checks that
 * encoding and decoding a sentence gives the same text back. The corpus and the model both live in
 * the scratch directory.
 */
#include <gtest/gtest.h>
#include <sentencepiece_processor.h>
#include <sentencepiece_trainer.h>

#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"

TEST(SentencePieceSmokeTest, TrainedModelLoadsAndRoundTripsText) {
    ScratchDir dir;
    const auto corpus = dir / "corpus.txt";
    {
        // Sentences over a small vocabulary: every word appears in many contexts.
        const std::vector<std::string> words = {"the",  "quick", "brown", "fox",  "jumps", "over",
                                                "lazy", "dog",   "and",   "runs", "away",  "home"};
        // The enclosing block closes the stream, so the whole corpus is on disk before the trainer
        // reads it.
        std::ofstream out(corpus);
        for (size_t i = 0; i < 400; ++i) {
            // Steps of 5 through 12 words never repeat one within a sentence: the first line is
            // "the over away fox and quick".
            for (size_t j = 0; j < 6; ++j)
                out << (j ? " " : "") << words[(i + j * 5 + i / 12) % words.size()];
            out << '\n';
        }
    }
    const auto prefix = (dir / "tiny").string();
    // With the hard limit off, the trainer may settle for fewer than 40 pieces if the small corpus
    // yields no more.
    const auto status =
        sentencepiece::SentencePieceTrainer::Train("--input=" + corpus.string() + " --model_prefix=" + prefix +
                                                   " --vocab_size=40 --hard_vocab_limit=false --minloglevel=2");
    ASSERT_TRUE(status.ok()) << status.ToString();

    sentencepiece::SentencePieceProcessor processor;
    ASSERT_TRUE(processor.Load(prefix + ".model").ok());
    const std::string text = "the lazy fox runs home";
    std::vector<int> ids;
    ASSERT_TRUE(processor.Encode(text, &ids).ok());
    EXPECT_FALSE(ids.empty());
    std::string decoded;
    ASSERT_TRUE(processor.Decode(ids, &decoded).ok());
    EXPECT_EQ(decoded, text);
}
