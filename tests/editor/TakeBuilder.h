#pragma once

#include "analysis/KeyAndSegments.h"
#include "core/AnalysisResult.h"
#include "noteeditor/NoteView.h"
#include "retune/Retuned.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

/*  What the note view's tests are handed: analysed takes made note by note
    (each note sung steadily at its own pitch, with the pitch line, f0 and
    voiced segments that go with it, and a key), renders of them as the
    lead Retuner would publish them (made with some edits, with stretches
    still to render and sibilant or breath spans), and the notes of other
    tracks shown behind the roll. No analysis or rendering runs. */

/** Hz of a fractional MIDI pitch. */
inline double hzOfPitch (double midi)
{
    return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);
}

/** An analysed take made note by note. */
class TakeBuilder
{
public:
    /** The take's start on the host timeline. */
    TakeBuilder& startingAt (double hostSeconds)
    {
        start = hostSeconds;
        return *this;
    }

    /** A note from start for length seconds (take time), sung at a fractional MIDI pitch. */
    TakeBuilder& note (double noteStart, double length, double pitch)
    {
        notes.push_back ({ noteStart, length, (int32_t) std::lround (pitch), 100, pitch, 1 });
        return *this;
    }

    /** The take lasts this long (at least to its last note's end). */
    TakeBuilder& lasting (double seconds)
    {
        duration = seconds;
        return *this;
    }

    /** The analysed key. */
    TakeBuilder& inKey (int tonic, bool minor)
    {
        key = { tonic, minor, true };
        return *this;
    }

    /** The f0 and pitch line stop after this many seconds (a line shorter than the take). */
    TakeBuilder& lineFor (double seconds)
    {
        lineSeconds = seconds;
        return *this;
    }

    std::shared_ptr<AnalysisResult> build() const
    {
        auto r = std::make_shared<AnalysisResult>();
        r->id = nextAnalysisId();
        r->name = "Take.wav";
        r->startTime = start;
        r->notes = notes;
        r->key = key;
        r->duration = duration;
        for (const auto& n : notes)
            r->duration = std::max (r->duration, n.start + n.duration);

        const double lineEnd = lineSeconds >= 0.0 ? std::min (lineSeconds, r->duration) : r->duration;
        const auto frames = (size_t) std::max (0L, std::lround (lineEnd / 0.01));
        r->f0.write().assign (frames, 0.0f);
        r->pitchLine.frames.write().resize (frames);
        for (size_t i = 0; i < frames; ++i)
            r->pitchLine.frames.write()[i].time = (double) i * 0.01;
        for (const auto& n : notes)
            for (auto i = (size_t) std::lround (n.start / 0.01); i < (size_t) std::lround ((n.start + n.duration) / 0.01) && i < frames; ++i)
            {
                r->f0.write()[i] = (float) hzOfPitch (n.pitch);
                r->pitchLine.frames.write()[i] = { (double) i * 0.01, hzOfPitch (n.pitch), 0.9, 0.1 };
            }
        r->voicedSegments = voicedSegments (r->pitchLine, 0.5);
        return r;
    }

private:
    double start = 0.0, duration = 0.0, lineSeconds = -1.0;
    std::vector<Note> notes;
    TakeKey key;
};

/** A render of analysis made with edits, holding a take, with sample
    ranges (at rate) still to render and sibilant or breath spans. */
inline std::shared_ptr<Retuned> renderOf (const std::shared_ptr<const AnalysisResult>& analysis, EditMap edits,
                                          std::vector<std::pair<int64_t, int64_t>> pending = {},
                                          std::vector<NoiseSegment> segments = {}, double rate = 48000.0)
{
    auto r = makeRetuned();
    r->madeFrom = analysis;
    r->edits = std::move (edits);
    r->sampleRate = rate;
    r->takeStart = analysis != nullptr ? analysis->startTime : 0.0;
    const auto samples = analysis != nullptr ? (size_t) std::max (0.0, analysis->duration * rate) : 0;
    r->take = std::make_shared<std::vector<float>> (samples, 0.0f);
    r->stretched = r->take;
    r->pending = std::move (pending);
    r->segments = std::move (segments);
    return r;
}

/** A note of another track behind the roll: host seconds and a fractional MIDI pitch. */
struct GhostNote
{
    double start, end, pitch;
};

/** The notes of another track named name, as the editor hands them to the
    view; checked for clashes when the track is the one chosen behind. No
    processor stands behind it. */
inline std::vector<NoteView::OtherTrackNote> ghostTrack (const juce::String& name, const std::vector<GhostNote>& notes,
                                                         bool checkClashes = true)
{
    std::vector<NoteView::OtherTrackNote> out;
    for (const auto& n : notes)
        out.push_back ({ n.start, n.end, n.pitch, name, nullptr, checkClashes });
    return out;
}
