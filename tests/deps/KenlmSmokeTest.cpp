#include <gtest/gtest.h>

#include <fstream>

#include "ScratchDir.h"
#include "lm/model.hh"

// A bigram model whose sentence scores can be added up by hand.
constexpr const char* kArpa = R"(\data\
ngram 1=5
ngram 2=3

\1-grams:
-1.0	<unk>	0
-99	<s>	-0.5
-1.0	</s>	0
-0.7	a	-0.4
-0.8	b	-0.2

\2-grams:
-0.2	<s> a
-0.3	a b
-0.1	b </s>

\end\
)";

TEST(KenlmSmokeTest, ScoresSentenceFromArpaModel) {
    ScratchDir dir;
    const auto arpa = dir / "tiny.arpa";
    std::ofstream(arpa) << kArpa;

    lm::ngram::Model model(arpa.c_str());
    EXPECT_EQ(model.Order(), 2);

    lm::ngram::State state = model.BeginSentenceState(), next;
    float total = 0;
    for (const char* word : {"a", "b", "</s>"}) {
        total += model.Score(state, model.GetVocabulary().Index(word), next);
        state = next;
    }
    // log10 p(a|<s>) + p(b|a) + p(</s>|b), all listed bigrams.
    EXPECT_NEAR(total, -0.6f, 1e-5f);

    // An unseen word falls back to <unk> after the backoff of its context.
    EXPECT_NEAR(model.Score(model.BeginSentenceState(), model.GetVocabulary().Index("zzz"), next), -0.5f + -1.0f,
                1e-5f);
}
