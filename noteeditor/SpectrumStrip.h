#pragma once

#include "core/AnalysisResult.h"
#include "noteeditor/FollowedView.h"
#include "retune/TimeMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class LaneStrip;

/*  The strip under the roll that shows the take's spectrum, its harmonics
    or its envelope, and the tone compare view of the lane strip. Made with
    the note view, whose view and playhead it follows.

    This is the strip's least form: it keeps what the editor hands it,
    follows the view with the repaints the real drawing will need, and
    paints a counted placeholder; the editor makes the pictures
    (editor/TakePictures.h), their drawing comes with the strip itself.
    Message thread only. */
class SpectrumStrip : public juce::Component
{
public:
    /** What the cached drawing was made for. */
    struct CacheKey
    {
        const AnalysisResult* analysis = nullptr;
        double viewStart = 0.0;
        double pixelsPerSecond = 0.0;
        int width = 0;
        int height = 0;

        bool operator== (const CacheKey&) const = default;
    };

    explicit SpectrumStrip (NoteView& view);

    NoteView& noteView;
    LaneStrip* laneStrip = nullptr; // not owned; set by the editor

    // What the editor writes.
    std::shared_ptr<const AnalysisResult> analysis;
    TimeMap timeMap;
    bool envelopeMode = true;          // the view choice: false "Harmonics", true "Envelope"
    CacheKey cacheKey;
    std::vector<juce::Image> pictures; // single channel, at most 2048 columns by 200 rows each
    const void* picturesMadeFrom = nullptr; // identity of the spectrum bytes they were drawn from
    int64_t picturesTakeId = 0;             // id of the analysis they were drawn for; 0 none

    /** The user picked a view (true "Envelope"). */
    std::function<void (bool envelope)> onModeChanged;
    /** The user drags the top edge: the height wanted. */
    std::function<void (int height)> onResize;
    /** Shows the editor's explanation card beside an area of the strip
        (an empty title hides it). */
    std::function<void (const juce::String& title, const juce::String& text, juce::Rectangle<int> area)> onExplain;

    int paintCount = 0;

    /** Follows the note view: with the view unchanged, repaints only the two
        stripes around the old and the new playhead when it moved; with the
        view changed, repaints everything. Nothing when nothing changed. */
    void followView();

    void paint (juce::Graphics&) override;

private:
    FollowedView followed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumStrip)
};
