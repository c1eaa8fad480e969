#pragma once

#include "core/AnalysisResult.h"
#include "noteeditor/FollowedView.h"
#include "retune/TimeMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class LaneStrip;

/*  The strip under the roll that shows the sung voice on the roll's time
    axis in one of three views, picked with the text buttons at its top
    right: "Harmonics" (the spectrum with every harmonic of the sung pitch
    as a line), "Envelope" (the harmonic strengths read across frequency
    with the pitch taken out) and "Tone" (the lane strip's compare view,
    LaneStrip::paintCompare, painted into this strip). Made with the note
    view, whose view and playhead it follows.

    Design notes
    - Harmonics and Envelope are the shown track's choice (envelopeMode,
      written by the editor); Tone is the process-wide setting
      "spectrumTone", read on every paint and mouse event.
    - Frequency runs from 50 Hz at the foot to 16 kHz at the top on a log
      axis: band k of 200 sits at 50 x 320^(k / 199) Hz.
    - Pictures are single-channel tiles of at most 2048 columns, drawn as
      alpha masks with a transform, so a paint never walks the bytes: the
      spectrum tiles are made by the editor (editor/TakePictures.h), the
      envelope tiles here on the first paint in Envelope mode for a result.
      With a time map (notes moved in time) the tiles are drawn piecewise
      between its knots; outside them nothing is drawn.
    - The harmonic lines are cached as 8 + 8 paths sorted by loudness,
      built only for the frames in view and rebuilt only when the cache key
      changes; harmonics closer than 2.5 px are left out. They are stroked
      once into a layer at the display's pixel scale, so a paint (and the
      playhead's two stripes) only draws that layer.
    - Every loop over the spectrum and harmonic bytes is bounded by the
      bytes held, whatever the frame counts say.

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

    /** The id of the "?" button for setHelpHover. */
    static constexpr int helpButtonId = 100;
    /** Height of the top edge that resizes the strip. */
    static constexpr int gripHeight = 6;

    explicit SpectrumStrip (NoteView& view);

    NoteView& noteView;
    LaneStrip* laneStrip = nullptr; // not owned; set by the editor; null hides "Tone"

    // What the editor writes.
    std::shared_ptr<const AnalysisResult> analysis;
    TimeMap timeMap;
    bool envelopeMode = true;          // the view choice: false "Harmonics", true "Envelope"
    CacheKey cacheKey;                 // what the harmonic paths were built for
    std::vector<juce::Image> pictures; // spectrum tiles: single channel, at most 2048 columns by 200 rows each
    const void* picturesMadeFrom = nullptr; // identity of the spectrum bytes they were drawn from
    int64_t picturesTakeId = 0;             // id of the analysis they were drawn for; 0 none

    // What the strip makes and keeps itself.
    std::vector<juce::Image> envelopeTiles;
    std::weak_ptr<const AnalysisResult> envelopeTilesFor; // the analysis they were built for
    juce::Rectangle<float> toneArea, harmonicsArea, envelopeArea, helpArea; // empty when hidden
    std::array<juce::Path, 8> harmonicPaths, fundamentalPaths;             // by loudness bucket
    bool fundamentalApart = true;
    juce::Image harmonicLayer; // the paths stroked once per cache key, at harmonicLayerScale
    float harmonicLayerScale = 0.0f;
    int helpHover = -1;                     // -1 none, helpButtonId the "?"
    juce::Point<float> hoverPoint { -1.0f, -1.0f }; // the pointer while the Tone view is shown

    /** The user picked "Harmonics" or "Envelope" (true "Envelope"). */
    std::function<void (bool envelope)> onModeChanged;
    /** The user drags the top edge: the height wanted. */
    std::function<void (int height)> onResize;
    /** Shows the editor's explanation card beside an area of the strip
        (an empty title hides it). */
    std::function<void (const juce::String& title, const juce::String& text, juce::Rectangle<int> area)> onExplain;

    int paintCount = 0;

    /** The explanation texts of the "?" button. */
    static const juce::String toneHelpText;
    static const juce::String spectrumHelpText;

    /** Follows the note view: with the view unchanged, repaints only the two
        stripes around the old and the new playhead when it moved; with the
        view changed, repaints everything. Nothing when nothing changed. */
    void followView();

    /** Sets what the pointer is over (-1 nothing, helpButtonId the "?"):
        on a change repaints and shows or hides the explanation card. */
    void setHelpHover (int id);

    /** The Tone view is on: the setting and a lane strip. */
    bool toneShown() const;

    /** Draws one picture tile through the time map's knots: each span
        between two neighbouring knots scaled by its slope and clipped to
        its own columns. tileStart is in sung seconds from the take start,
        columnSeconds the time of one column. */
    void drawWarpedTile (juce::Graphics& g, const juce::Image& tile, double tileStart, double columnSeconds, float top,
                         float rowHeight) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    /** The screen x of a sung time of the take. */
    double xOfSung (double sung) const;
    /** Harmonic frames that have their 32 bytes. */
    size_t harmonicFrames() const;
    void paintGrid (juce::Graphics&, float plotHeight) const;
    void paintTiles (juce::Graphics&, const std::vector<juce::Image>& tiles, double firstStart, double columnSeconds,
                     float alpha) const;
    void buildHarmonicPaths();
    void strokeHarmonicPaths (juce::Graphics&) const;
    void drawHarmonicLayer (juce::Graphics&);
    void placeButtons();
    void paintButtons (juce::Graphics&) const;

    FollowedView followed;
    int gripPressY = -1, gripPressHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumStrip)
};

/** The envelope tiles of a result: its harmonic frames cut into
    single-channel pictures of at most 2048 columns by 200 rows; in a frame
    with a fundamental, row 199 - k holds the harmonic level at band k's
    frequency, read between the two neighbouring harmonics (0 below the
    first and above the 32nd). Only frames whose 32 bytes are held count.
    Any thread. */
std::vector<juce::Image> envelopePicturesOf (const AnalysisResult& result);
