#include "analysis/PendingStages.h"
#include "analysis/Analysis.h"

#include <stdexcept>

namespace
{
[[noreturn]] void missing (const char* stage)
{
    throw std::runtime_error (std::string (stage) + " is not available in this build");
}
} // namespace

TakeAnalysis analyseWithCtx (const std::vector<float>&, double, const CtxModelCall&, const SegmenterCall&,
                             const DecodeConfig&, const ProgressCall&, const std::optional<BreathDetector>&)
{
    missing ("analyseWithCtx");
}

TakeAnalysis analyseWithRmvpe (const std::vector<float>&, double, const PitchModelCall&, const SegmenterCall&,
                               const DecodeConfig&, const ProgressCall&, const std::optional<BreathDetector>&)
{
    missing ("analyseWithRmvpe");
}

void buildPeaks (const std::vector<float>&, double, AnalysisResult&) { missing ("buildPeaks"); }

std::vector<uint8_t> measureSpectrum (const std::vector<float>&, double, const StopPredicate&)
{
    missing ("measureSpectrum");
}

std::vector<uint8_t> measureHarmonics (const std::vector<float>&, double, const AnalysisResult&, const StopPredicate&)
{
    missing ("measureHarmonics");
}

bool readPhoneVocab (voice::PhoneVocab&, const juce::String&) { missing ("readPhoneVocab"); }

bool readCmudict (std::map<std::string, std::vector<std::string>>&, const juce::String&) { missing ("readCmudict"); }

std::shared_ptr<voice::WhisperModel> openWhisperModel (const std::string&, unsigned) { missing ("the speech recogniser"); }

void Analysis::findWords (const Job&, const std::shared_ptr<AnalysisResult>&) { missing ("the word pass"); }
