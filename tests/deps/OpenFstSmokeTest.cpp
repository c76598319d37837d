/*
 * Composes two one-arc transducers with OpenFst, 1 to 2 and 2 to 3, and expects a single mapping
 * from 1 to 3.
 */
#include <fst/fstlib.h>
#include <gtest/gtest.h>

namespace {

// A one-arc transducer from `in` to `out` with the given weight.
fst::StdVectorFst OneArc(int in, int out, float weight) {
    fst::StdVectorFst machine;
    const auto start = machine.AddState();
    const auto end = machine.AddState();
    machine.SetStart(start);
    machine.AddArc(start, fst::StdArc(in, out, weight, end));
    // One is the weight 0 in the tropical semiring, so ending here adds no cost.
    machine.SetFinal(end, fst::TropicalWeight::One());
    return machine;
}

}  // namespace

TEST(OpenFstSmokeTest, CompositionChainsTheTwoMappingsAndAddsWeights) {
    fst::StdVectorFst first = OneArc(1, 2, 0.5f);
    fst::StdVectorFst second = OneArc(2, 3, 0.25f);
    // Compose needs the first machine sorted by output label or the second by input label.
    fst::ArcSort(&first, fst::OLabelCompare<fst::StdArc>());

    fst::StdVectorFst composed;
    fst::Compose(first, second, &composed);

    ASSERT_EQ(composed.NumStates(), 2);
    fst::ArcIterator<fst::StdVectorFst> arc(composed, composed.Start());
    ASSERT_FALSE(arc.Done());
    EXPECT_EQ(arc.Value().ilabel, 1);
    EXPECT_EQ(arc.Value().olabel, 3);
    // Tropical weights add along a path: 0.5 + 0.25 = 0.75.
    EXPECT_FLOAT_EQ(arc.Value().weight.Value(), 0.75f);
}
