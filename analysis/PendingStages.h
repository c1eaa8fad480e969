#pragma once

#include "analysis/BreathGate.h"
#include "analysis/DecodeConfig.h"
#include "analysis/ModelCalls.h"
#include "analysis/TakeAnalysis.h"
#include "analysis/WordPassTypes.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/*  Stages of the analysis and the word side that are not written yet. Each
    is declared with the signature its callers use; until its own file
    exists, the stand-in in PendingStages.cpp throws std::runtime_error
    naming the stage, so the Analysis thread reports the failure instead of
    publishing something made up. When a stage lands in its own file, its
    declaration and stand-in leave these two files. */

TakeAnalysis analyseWithCtx (const std::vector<float>& samples, double sampleRate, const CtxModelCall& ctx,
                             const SegmenterCall& segmenter, const DecodeConfig& decode, const ProgressCall& progress,
                             const std::optional<BreathDetector>& breath);

TakeAnalysis analyseWithRmvpe (const std::vector<float>& samples, double sampleRate, const PitchModelCall& pitchModel,
                               const SegmenterCall& segmenter, const DecodeConfig& decode,
                               const ProgressCall& progress, const std::optional<BreathDetector>& breath);

void buildPeaks (const std::vector<float>& samples, double sampleRate, AnalysisResult& result);
std::vector<uint8_t> measureSpectrum (const std::vector<float>& samples, double sampleRate, const StopPredicate& shouldStop);
std::vector<uint8_t> measureHarmonics (const std::vector<float>& samples, double sampleRate, const AnalysisResult& result,
                                       const StopPredicate& shouldStop);

bool readPhoneVocab (voice::PhoneVocab& vocab, const juce::String& path);
bool readCmudict (std::map<std::string, std::vector<std::string>>& words, const juce::String& path);

/** The speech recogniser over a model file, with its thread count. */
std::shared_ptr<voice::WhisperModel> openWhisperModel (const std::string& path, unsigned threads);
