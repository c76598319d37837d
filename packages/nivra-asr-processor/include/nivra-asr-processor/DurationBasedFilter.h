#pragma once
// Clean-up of cluster labels: a cluster that holds too small a share of the
// stream's speech is folded into the most similar larger cluster, or kept when
// none is similar enough.
//
// Threading: holds only its settings; calls may run on any thread.
#include <cstdint>
#include <vector>

#include "nivra-asr-processor/SpectralClustererCfg.h"
#include "nivra-asr-processor/TimeIntervals.h"
#include "nivra-common/Matrix.h"

namespace NIVRA::ASR {

// Speech time of one cluster's windows in item order, an overlap with the
// previous window counted once.
double clusterDuration(const std::vector<TimeInterval>& windows);

class DurationBasedFilter {
public:
    // A group whose apply flag is false throws VmsInvalidParameterException.
    explicit DurationBasedFilter(const ShortClusterFilterCfg& cfg);

    // New labels, one per item, renumbered densely by ascending old value. The
    // labels are expected numbered 0, 1, ... in order of first appearance; the
    // three inputs must have one entry per item, else VmsInvalidParameterException.
    std::vector<std::uint64_t> filter(const Containers::Matrix& embeddings, const std::vector<TimeInterval>& timestamps,
                                      const std::vector<std::uint64_t>& labels) const;

private:
    ShortClusterFilterCfg cfg;
};

}  // namespace NIVRA::ASR
