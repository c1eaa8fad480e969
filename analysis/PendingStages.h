#pragma once

#include "analysis/BreathGate.h"
#include "analysis/DecodeConfig.h"
#include "analysis/ModelCalls.h"
#include "analysis/TakeAnalysis.h"
#include "analysis/WordPassTypes.h"
#include "words/PhoneVocab.h"     // readPhoneVocab, for the word models loader
#include "words/Pronunciations.h"  // readCmudict, for the word models loader
#include "words/WhisperModel.h"    // openWhisperModel, for the word models loader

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

