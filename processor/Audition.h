#pragma once

#include "processor/AuditionClip.h"
#include "processor/SustainedTone.h"
#include "retune/NoteEdit.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AnalysisResult;

/*  Note audition: when the user presses a note, the track plays it at once
    as it sounds with its edit. A high-priority thread renders a short clip
    of the take around the note (re-sung through the retune engine, faded);
    the audio thread mixes the newest clip and, while the note is held,
    turns it into a steady tone of the note's own harmonics.

    Design notes
    - Requests. The note editor's start (message thread) fills one pending
      request; a newer one replaces a request the thread has not taken.
      Pressing another note, or the same note after it ended, starts a new
      `serial`; a request for the sounding note with a changed edit keeps
      it, so its clip cross-fades in from the same position.
    - `requestLock` guards pendingRequest and the source (sourceAnalysis,
      sourceAudio, sourceRate) and is never held while a clip renders.
      `playing`, `serial`, `hold`, `gain` and `newestClip` are atomics; the
      audio thread takes no lock.
    - Clip hand-over. The thread publishes each clip into an 8-slot ring and
      then stores it into `newestClip`. Before the mixer reads a clip it
      marks it in one of three `clipsInUse` marks and checks that it is
      still `newestClip`; a clip keeps that one mark (never moved to
      another, so the thread cannot miss it between two) while the mixer
      plays it or fades it out. The thread never frees the newest clip nor a marked
      one, and at most three clips are marked, so a free slot is always
      found.
    - Thread-owned: the pitch-frame cache (tied weakly to its analysis, so
      it keeps no old analysis alive), the render scratch and the ring.
      Message-thread-owned: the source copies, lastNote and requestCount.
      Audio-thread-owned: the mixer's members (clips, marks held, positions,
      envelopes, the tone).
    - The owner starts the thread (priority high). The destructor stops it,
      waiting for a clip being rendered, while the audio thread no longer
      calls mix(). */
class Audition : public juce::Thread
{
public:
    static constexpr int ringSize = 8;

    /** What the note editor asks to hear: a note and its edit. */
    struct Request
    {
        int note = -1;
        NoteEdit edit;
        int serial = 0;
    };

    Audition();
    ~Audition() override;

    /** Hands over the take auditions are made from: the lead Retuner's
        analysis, take audio and rate (null, null and 0 to empty it). Stops
        a sounding audition; the next request renders from this take.
        Message thread. */
    void request (std::shared_ptr<AnalysisResult> analysis, std::shared_ptr<std::vector<float>> audio, double rate);

    /** What the last request() handed over. Message thread. */
    std::shared_ptr<AnalysisResult> requestedAnalysis() const { return analysisCopy; }
    std::shared_ptr<std::vector<float>> requestedAudio() const { return audioCopy; }
    double requestedRate() const noexcept { return rateCopy; }

    /** Auditions note noteIndex with edit (the note editor has set its
        pitch offset and cleared its correction), replacing a request not
        yet rendered, and wakes the thread. Message thread. */
    void startNote (int noteIndex, const NoteEdit& edit);

    /** Releases the auditioned note: the mixer fades it out over 30 ms.
        Any thread. */
    void endNote() noexcept { playing.store (false); }

    /** Puts a rendered clip into the ring and makes it the newest. The
        audition thread (tests call it on an Audition whose thread never
        started). */
    void publish (std::unique_ptr<AuditionClip> clip);

    /** Adds the auditioned note to numSamples samples of every channel at
        the output rate. Audio thread; no lock, no allocation. */
    void mix (float* const* channels, int numChannels, int numSamples, double rate) noexcept;

    std::atomic<bool> playing { false }; // a note is held; the mixer clears it after 8 s of full sustain
    std::atomic<int> serial { 0 };       // identity of the current audition
    std::atomic<bool> hold { true };     // continue a held note as a sustained tone (setting)
    std::atomic<float> gain { 1.0f };    // output gain (setting)

    juce::WaitableEvent wake;

private:
    void run() override;

    /** The clip of the request, or null when the request cannot be heard.
        Audition thread. */
    std::unique_ptr<AuditionClip> renderRequest (const Request& job, const std::shared_ptr<AnalysisResult>& analysis,
                                                 const std::vector<float>* audio, double rate);

    bool isMarked (const AuditionClip* clip) const noexcept;

    // Mixer steps, audio thread.
    void followSerial (int current) noexcept;
    void takeNewestClip() noexcept;
    void unmark (int& mark) noexcept;
    int freeMark() const noexcept;
    float clipSample (const AuditionClip& clip, double at) const noexcept;

    // Message thread
    std::shared_ptr<AnalysisResult> analysisCopy;
    std::shared_ptr<std::vector<float>> audioCopy;
    double rateCopy = 0.0;
    int lastNote = -1;
    int requestCount = 0;

    // Under requestLock
    std::mutex requestLock;
    std::shared_ptr<AnalysisResult> sourceAnalysis;
    std::unique_ptr<Request> pendingRequest;
    std::shared_ptr<std::vector<float>> sourceAudio;
    double sourceRate = 0.0;

    // Audition thread
    AuditionScratch scratch;
    std::vector<double> pitchFramesCache;
    std::weak_ptr<AnalysisResult> cachedAnalysis;
    const AnalysisResult* cachedAnalysisPointer = nullptr;
    std::array<std::unique_ptr<AuditionClip>, ringSize> clipRing;
    uint64_t ringIndex = 0;

    // Shared between the thread and the mixer
    std::atomic<const AuditionClip*> newestClip { nullptr };
    std::array<std::atomic<const AuditionClip*>, 3> clipsInUse {};

    // Audio thread: the mixer
    const AuditionClip* currentClip = nullptr;
    const AuditionClip* previousClip = nullptr;
    int currentMark = -1, previousMark = -1;
    double position = 0.0, previousPosition = 0.0; // read positions in clip samples
    float crossfade = 1.0f; // from the previous clip to the current one
    float gate = 0.0f;      // output envelope
    float holdMix = 0.0f;   // share of the sustained tone
    double holdTime = 0.0;  // seconds in full sustain
    int seenSerial = 0;
    SustainedTone tone;

    JUCE_DECLARE_NON_COPYABLE (Audition)
};
