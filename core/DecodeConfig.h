#pragma once

/*  Settings of the learned note decoding. The field names are the keys of
    the model's JSON file; every AnalysisResult keeps the copy its notes were
    decoded with. */
struct DecodeConfig
{
    double onset = 0.5;     // onset threshold (fixed, or the adaptive threshold's upper bound)
    double inside = 0.5;    // inside-probability threshold
    double offset = 0.6;    // offset-peak threshold
    double min_note = 0.03; // seconds: shortest note kept
    double settle = 0.03;   // seconds after the onset left out of the pitch measurement
    double min_gap = 0.05;  // seconds between two peaks
    bool adaptive = false;  // the onset threshold is derived from the take
    double alpha = 0.0;     // factor on the quantile of the take's onset peaks
    double quantile = 0.0;  // which quantile of the onset peak heights, 0..1
    double lo = 0.03;       // lower bound of the adaptive threshold
};
