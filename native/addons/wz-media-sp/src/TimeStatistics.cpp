#include "TimeStatistics.h"

namespace Nivra::MediaSP {

std::ostream& operator<<(std::ostream& os, const TimeStatisticsBlock& s) {
    const auto count = s.count.load();
    const auto overruns = s.overrunCount.load();
    return os << "\n  All - Cnt: " << count << ", Avg: " << (count == 0 ? 0 : s.total.load() / count)
              << ", Min: " << s.min.load() << ", Max: " << s.max.load() << "\n  Overrun - Dur: " << s.threshold.load()
              << ", Cnt: " << overruns << ", Avg: " << (overruns == 0 ? 0 : s.overrunTotal.load() / overruns);
}

}  // namespace Nivra::MediaSP
