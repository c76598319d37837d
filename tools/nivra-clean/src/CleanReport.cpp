/*
 * Turns the totals of a finished run into the summary text and changes none of them. Durations
 * come from sample and frame counts over the processing rate, cost from the measured time, so the
 * fields must be filled in before print is called. Divisions by a rate or a frame count are
 * guarded, so a run without frames still prints, with zeros.
 */
#include "CleanReport.h"

#include <iomanip>

namespace NIVRA::Clean {

double CleanReport::realTimeFraction() const {
    if (frames == 0 || sampleRate <= 0) {
        return 0.0;
    }
    const double frameSeconds = static_cast<double>(frameSize) / sampleRate;
    // 100 frames of 480 samples at 48000 Hz last 1 s; 50 ms spent on them gives 0.05, and a value
    // above 1 means slower than real time.
    return std::chrono::duration<double>(processingTime).count() / (static_cast<double>(frames) * frameSeconds);
}

void CleanReport::print(std::ostream& out) const {
    // Counted at the processing rate, not the input's: 32000 samples at 16000 Hz are 2.00 s
    // whatever rate the file had.
    const double seconds = sampleRate > 0 ? static_cast<double>(samples) / sampleRate : 0.0;
    const double frameMs = sampleRate > 0 ? 1000.0 * static_cast<double>(frameSize) / sampleRate : 0.0;
    const double perFrameMs =
        frames > 0 ? std::chrono::duration<double, std::milli>(processingTime).count() / static_cast<double>(frames)
                   : 0.0;
    const OfflineCleaner::Result& s = statistics;
    // Fixed notation and each precision stay in force on the stream until changed, so the order of
    // the setprecision calls below matters.
    out << std::fixed;
    out << "input:      " << input.string() << " (" << inputFormat.channels
        << (inputFormat.channels == 1 ? " channel, " : " channels, ") << inputFormat.sampleRate << " Hz), "
        << std::setprecision(2) << seconds << " s\n";
    out << "processing: " << sampleRate << " Hz mono, " << frames << " frames of " << std::setprecision(0) << frameMs
        << " ms, level " << std::setprecision(1) << level << "\n";
    if (replacedSamples != 0) {
        out << "non-finite: " << replacedSamples << (replacedSamples == 1 ? " input sample" : " input samples")
            << " (NaN or infinite) cleaned as 0\n";
    }
    out << "model:      " << model.string() << "\n";
    out << "output:     " << output.string() << " (mono, " << sampleRate << " Hz, 16-bit PCM)\n";
    out << "cost:       " << std::setprecision(4) << realTimeFraction() << " of real time (" << std::setprecision(3)
        << perFrameMs << " ms per frame)\n";
    out << "talk time:  " << s.talkTimeMs << " ms\n";
    out << "noise:      none " << s.noNoiseMs << " ms, low " << s.lowNoiseMs << " ms, medium " << s.mediumNoiseMs
        << " ms, high " << s.highNoiseMs << " ms\n";
    out << "secondary speech: cleaned " << s.cleanedSecondarySpeechMs << " ms, none " << s.noSecondarySpeechMs
        << " ms, undefined " << s.undefinedSecondarySpeechMs << " ms\n";
}

}  // namespace NIVRA::Clean
