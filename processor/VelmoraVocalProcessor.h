#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "analysis/Analysis.h"
#include "analysis/LiveLine.h"
#include "core/OneShotJobs.h"
#include "core/PlaybackMatch.h"
#include "core/StoppableJob.h"
#include "core/TakeCapture.h"
#include "core/TempoMap.h"
#include "daw/AraLayer.h"
#include "daw/TakeRegion.h"
#include "processor/Audition.h"
#include "processor/GuideTone.h"
#include "processor/UndoHistory.h"
#include "processor/SessionEntry.h"
#include "processor/StereoReverb.h"
#include "retune/HarmonyRetuner.h"
#include "retune/HarmonyVoice.h"
#include "retune/RenderSnapshots.h"
#include "retune/Retuned.h"
#include "retune/Retuner.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

/** The samples resampled from fromRate to toRate when both are above 0 and
    differ, else a copy. Any thread. */
std::vector<float> resampled (const std::vector<float>& samples, double fromRate, double toRate);

/** The same, taking the samples over when no resampling is needed (no copy
    of a long take). */
std::vector<float> resampled (std::vector<float>&& samples, double fromRate, double toRate);

/** The samples resampled as resampled() does, or nothing once stopRequested
    answers true; it is asked between blocks, from several threads at once.
    Any non-audio thread. */
std::optional<std::vector<float>> resampledUnlessStopped (const std::vector<float>& samples, double fromRate, double toRate,
                                                          const std::function<bool()>& stopRequested);

struct SourceToRead;
struct AraInstalledTake;
struct AraReadResult;
/** The sources of an ARA read, ordered by the source pointer (ara/ReadAraSources.h). */
using AraReadList = std::map<ara::AudioSource*, SourceToRead>;

/*  VelmoraVocalProcessor: one per track.

    The plug-in instance, the standalone program's main processor and every
    extra session track are this same class. It owns the take, the worker
    threads (live line, analysis, the lead Retuner, audition), the snapshots
    the audio thread reads and the captured host transport, and it is the
    plug-in's identity towards the host (name, buses, one program, the
    pairing parameter).

    Threads
    - Message thread: construction (normally), the 100 ms timer, the
      settings change callback, createEditor, the handlers of posted
      messages. Teardown may run on another thread in some hosts.
    - Audio thread: prepareToPlay / processBlock. It never waits and never
      allocates; it only tries snapshotLock and trackLock once.
    - Callbacks that may outlive the processor (the analysis change
      callback, posted messages, background jobs) carry a copy of aliveFlag
      and do nothing once the destructor has cleared it.
    - Plain values that one thread sets and another reads are atomics
      (listening, the own loop, the track level and mute, the ARA take's
      start, a pending ARA read, editGeneration); everything else the audio
      thread shares is under snapshotLock or trackLock.
    - The ARA binding (updateAra and its fields, the registry araInstances,
      the sources' listener lists) belongs to the message thread; the audio
      thread reads only its atomics (araReadPending, araComposed,
      rendererWithoutRegions, takeStart).
    - The host may save the state on a thread of its own (getStateInformation)
      while the message thread edits. What the state writer reads of the
      message thread's data (the edit maps and publish flags, the harmony
      voices, the link digest, the fingerprint, the kept newer or cut state, the
      embedded take) is written under stateLock and copied out under it; the
      lead Retuner's analysis and edits come from its posted record. The
      writer never hops to the message thread (a host that saves while it
      holds that thread would deadlock); it only waits out a short hold of
      stateLock.
    - The host may also read a state on a thread of its own
      (setStateInformation). The reader parses the blob into a local record
      first, then stores the settings atomics and swaps the edit maps, the
      kept edits, the harmony voices, the kept newer or cut state, the link digest,
      the stored fingerprint and the embedded take in under stateLock; the
      message thread's users of those members copy or change them under it
      too. The reader publishes the analysis through the Analysis object
      after releasing stateLock and never waits for the message thread (the
      undo history is cleared there by a posted message).
    - An offline render runs the block on the host's render thread, which
      then also publishes the newest renders (publishEditedNotes); what that
      reads of the take goes through snapshotLock or rebuildMutex, never
      through the message thread's own objects.

    Lock order: the snapshot rebuild mutex before snapshotLock. stateLock
    is held only around plain copies and writes of the members it guards and
    around posts to the lead Retuner (which take only the Retuner's job
    mutex); it may be taken while rebuildMutex is held, never together with
    snapshotLock, and nothing that may take rebuildMutex or snapshotLock (or
    tell the host of a change) is called under it. takeFlacLock stands
    alone: only the state writer's FLAC cache is touched under it.

    Where the members live. This header is in processor/, above the engine
    folders (core, words, analysis, retune, daw) that it includes, and
    below every folder that defines some of its members: processor/ (the
    audio thread, the timer, take sources and jobs, adoption, extra tracks,
    the harmony bridge, device output), persistence/ (the state and the
    session stream), link/ (the companion link and the take cache), ara/
    (the ARA binding) and editor/CreateEditor.cpp (the window). Those files
    include this header; it includes none of them, and the processor's own
    files reach their members through it alone. */
class VelmoraVocalProcessor : public juce::AudioProcessor,
                              public ara::ProcessorExtension,
                              private juce::Timer,
                              private juce::ChangeListener
{
public:
    VelmoraVocalProcessor();
    ~VelmoraVocalProcessor() override;

    // Host-facing identity -------------------------------------------------
    const juce::String getName() const override { return "Velmora Vocal"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** Main output mono or stereo, and the main input the same as the output. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Keeps the DAW track name without a leading "<n>" track number or a
        trailing bracketed id of 32 or more hex digits and dashes. Host thread. */
    void updateTrackProperties (const TrackProperties& properties) override;

    // Audio (audio thread) ---------------------------------------------------
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    /** The bus layout changed (host thread, while the host does not process). */
    void numChannelsChanged() override;

    // Editor (message thread) ------------------------------------------------
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // State (host thread) ----------------------------------------------------

    /** Writes the track's state blob into destination. The host's thread
        (any thread): it reads atomics, immutable snapshots and copies taken
        under stateLock, and encodes the embedded take under takeFlacLock. */
    void getStateInformation (juce::MemoryBlock& destination) override;

    /** Reads a state blob of any version (persistence/StateReader.h): the
        bytes are parsed on the calling thread, then the settings are stored
        by atomic exchange and the edits, voices and kept members swapped in
        under stateLock. The host's thread (any thread); never waits for the
        message thread. */
    void setStateInformation (const void* data, int size) override;

    /** The take decoded from a saved state (persistence/EmbeddedTake.h). */
    struct Embedded;

    /** Installs restored take audio (from the saved project or the take
        cache) as the take when it still belongs to the lead's analysis and
        the take has no audio yet; otherwise drops it. Message thread. */
    void installLinkTake (std::shared_ptr<AnalysisResult> result, double start, double rate,
                          std::vector<float> main, std::vector<float> side);

    /** Destroys every undo step and forgets the result the history was
        begun for. Message thread (the state reader, the editor's timer). */
    void clearHistory();

    // Result adoption (message thread) ----------------------------------------

    /** Adopts the analysis thread's newest result: the result in play, the
        lead retuner and the audition, edits carried from the previous
        analysis of the take. */
    void adoptAnalysis();

    /** The window's own adoption, run after the processor's on each change
        of the analysis; set and cleared by the editor. Message thread. */
    std::function<void()> onAnalysisAdopted;

    /** Installs a changed note set (with its edits) as the analysis
        thread's published result; its adoption follows. */
    void publishNotes (std::shared_ptr<AnalysisResult> result, std::shared_ptr<Syllables> syllables, EditMap edits);

    /** Marks the note set just published as the same notes with new
        pictures: its adoption keeps the Retuner's edits. Message thread. */
    void markPicturesOnly();

    /** Records the current edits by absolute time before new audio is analysed. */
    void keepEdits();

    /** The key the harmony voices follow, 0..23 (tonic + 12 for minor): the
        chosen key when userKey holds one, else the analysis' key; -1 when
        neither has one. */
    int currentKey() const;

    /** True when every harmony voice's newest render is current. */
    bool harmoniesReady() const;

    /** In the plug-in, when not bound to ARA: the track has an analysis but
        the take's audio has not been heard on this computer yet (the
        exports have nothing to render from). Always false standalone.
        Message thread. */
    bool takeAudioMissing() const;

    /** Channel 0 (and its twin, channel 1) of the take for a result, with the
        rate of those samples. */
    std::vector<float> takeAudioFor (const AnalysisResult& result, double& rate);
    std::vector<float> takeSideFor (const AnalysisResult& result);

    // Transport requests (message thread) -------------------------------------

    /** Standalone: toggles the own transport. Plug-in: asks the DAW, then the
        companion device, else plays or stops the take by itself. */
    void playOrStop();

    /** Moves the own position (and asks the DAW to locate). */
    void goTo (double seconds);

    /** kind 0 locate, 1 play, 2 stop; true when the request went to the DAW. */
    bool requestDawTransport (int kind, double seconds);

    /** true when the command was written for the companion device. */
    bool sendLinkCommand (int kind, double seconds);

    /** Tells the host the plug-in's state changed; a kept cut state is
        dropped, so the saves write the track as it is from now on. Message
        thread. */
    void markChanged();

    /** The edits in force of the current notes: the edit map a published
        note set still waits with, while the lead retuner works on another
        analysis and the set does not carry the render's own edits; else the
        lead retuner's. rendersOwn tells which. Message thread. */
    EditMap editsInForce (bool& rendersOwn);

    /** The 100 ms housekeeping tick. Message thread. */
    void timerCallback() override;

    /** Installs the lead's newest render, when it was made from the analysis
        in play, with its edited notes for the audio thread. Message thread,
        and the render thread of an offline render. */
    void publishEditedNotes();

    // Steps of the timer's tick (message thread).
    void openDeviceOut();
    void closeDeviceOut();
    void attachSpectrum();
    void startResampleJobs();
    void writeLinkInstance();
    void updateAra();
    /** Leaves the registry entry of araDocument. Message thread (the ARA
        step and the destructor). */
    void leaveAraInstances();
    void pollLink();
    void rebuildHarmonies();
    void buildHarmonyMix();
    /** Installs the take embedded in the saved state when it fits lead;
        true when it did. */
    bool installEmbeddedTake (const std::shared_ptr<AnalysisResult>& lead);
    void followWindowInstance();
    void submitFileTake();

    // Background jobs of the take (started on the message thread; they never
    // install results themselves: their messages check that the processor
    // lives and that what they were made for is still current).
    void drawnPicturesArrived (std::shared_ptr<AnalysisResult> drawn);
    void takeResampled (std::shared_ptr<std::vector<float>> was, std::vector<float> channel0,
                        std::optional<std::vector<float>> channel1, double to);
    void captureResampled (std::shared_ptr<std::vector<float>> was, std::vector<float> audio, std::vector<float> side,
                           double from, double to);

    /** The harmony part of the status line. Message thread. */
    juce::String harmonyStatus() const;

    /** Noise phones with both lists empty (a saved state's take has none). Any thread. */
    static std::shared_ptr<voice::retune::NoisePhones> emptyNoisePhones();

    /** The active harmony renderers (at most harmonyCount) into out; their
        number. Any thread: reads only the slots. */
    int activeHarmonyRenderers (std::array<HarmonyRetuner*, 4>& out) const noexcept;

    /** Submits the captured span worth analysing. When the store's channel 0
        from laidFrom on was just laid from laid, and that is the span, laid
        itself is submitted (no copy of a long take). Message thread. */
    void analyseCapture (std::shared_ptr<std::vector<float>> laid = nullptr, juce::int64 laidFrom = 0);

    /** Feeds the live pitch line in 0.64 s spans while the DAW plays. Message thread. */
    void feedLiveLine();

    /** Reads a file as the take (at most 3 hours; resampled to the
        processor's rate). False, with nothing changed, when it cannot be read:
        lastTakeFileError then says why. */
    bool readTakeFile (const juce::String& path);

    /** Opens a file as the take and analyses it. */
    bool openTakeFile (const juce::String& path);

    /** Opens a file with its saved track state, keeping the saved analysis
        when it still fits the audio. */
    bool openTakeWithState (const juce::String& path, const void* state, int size);

    /** Applies a saved state when it can be read whole and its analysis is
        taken; otherwise forgets the track's document, changes nothing else
        and answers false (persistence/StateReader.cpp). Message thread. */
    bool applyStateReadWhole (const void* data, int size);

    // Extra tracks and the session stream (message thread; processor/ExtraTracks.cpp,
    // persistence/SessionStream.cpp) ------------------------------------------

    /** A main processor's new track from a take file and its saved state (or
        none): the child, owned by extraTracks, or null when this is no main
        processor, the path names no file, the file gives no take or the
        main processor holds 64 tracks already. */
    VelmoraVocalProcessor* addTrack (const juce::String& path, const juce::MemoryBlock* state);

    /** Takes the child out of the list and destroys it; nothing when it is
        not there. */
    void removeTrack (VelmoraVocalProcessor* child);

    /** Destroys every child. */
    void clearTracks();

    /** Swaps the child with the one offset places away; nothing when either
        place is outside the list. */
    void moveTrack (VelmoraVocalProcessor* child, int offset);

    /** Writes this main processor's tracks, then the kept entries not open
        again, as a session stream (persistence/SessionStream.h: the copies
        taken, then written). Message thread. */
    void writeSession (juce::OutputStream& out);

    /** Reads a session stream: the first openable entry into this processor,
        later ones into new tracks, the rest kept. The number of tracks
        opened; 0 for a refused stream, with the kept entries unchanged. */
    int readSession (juce::InputStream& in);

    /** The [from, to) span of captured audio worth analysing (host samples). */
    std::pair<juce::int64, juce::int64> keptSpan() const;

    /** True when the heard span of the capture covers the result's span. */
    bool heardWhole (const AnalysisResult& r) const;

    /** True when every 10-ms cell from start to end (seconds on the timeline)
        was captured. Any thread. */
    bool capturedSpan (double start, double end) const;

    /** One edit of the previous analysis, by absolute time on the timeline. */
    struct KeptEdit
    {
        double start = 0.0, end = 0.0, pitch = 0.0;
        NoteEdit edit;
    };

    /** An ARA audio source the take uses changed or is going away.
        Message thread. */
    void sourceChanged (ara::AudioSource* source, bool destroyed);

    /** Installs the take an ARA read composed and decides what becomes of
        the notes and edits (ara/ComposeTake.cpp). Message thread. */
    void composeTake (AraReadResult& result);

    /** The offline render's test that the ARA take is composed and settled
        (ara/ReadAraSources.cpp). Each call counts as one poll. Audio thread. */
    bool araSourcesReady();

    /** Starts listening to an ARA audio source the take is read from.
        Message thread. */
    void watchSource (ara::AudioSource* source);

    /** The audio of one ARA audio source at the project's rate; immutable
        once made. */
    struct AraSourceAudio
    {
        double sampleRate = 0.0;        // the project rate it was converted to
        juce::int64 sourceSamples = 0;  // the source's own length when it was read
        std::vector<float> mid, side;   // side empty for a source of one channel
    };

    // Members, in construction order ----------------------------------------
    bool standalone = false;
    juce::String trackName, takeName, takeFilePath;
    std::atomic<bool> listening { true }; // message thread writes, the audio thread reads
    std::atomic<float> guideMix { 0.0f };
    std::atomic<bool> midiSnap { false }, midiBend { false }, midiVelocity { true }, newFollow { true };
    std::atomic<bool> newSpectrum { false };
    std::atomic<bool> viewFlagA { true }, viewFlagB { true };
    std::atomic<int> userKey { -1 };
    std::atomic<int> tempoMode { 0 };
    std::atomic<double> manualBpm { 120.0 };
    std::atomic<int> beatsPerBar { 0 };
    std::atomic<int> stripHeight { 200 };
    std::atomic<bool> hostPlaying { false };
    std::atomic<bool> ownLoop { false };
    std::atomic<double> ownLoopStart { 0.0 }, ownLoopEnd { 0.0 };
    std::atomic<bool> hostLooping { false };
    std::atomic<double> hostLoopStart { 0.0 }, hostLoopEnd { 0.0 };
    std::atomic<double> playhead { 0.0 };
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<bool> metreKnown { false };
    std::atomic<double> barStart { 0.0 };
    std::atomic<int> metreNumerator { 4 }, metreDenominator { 4 };

    TempoMap tempoMap;
    LiveLine liveLine;
    Analysis analysis;
    std::unique_ptr<Retuner> retuner;
    std::vector<juce::String> keptRecords;
    std::unique_ptr<Audition> audition;

    std::atomic<bool> hearAsSung { false };
    std::atomic<bool> rateChanged { false };
    std::atomic<bool> quiet { false };
    std::atomic<float> trackLevelDb { 0.0f };
    std::atomic<bool> trackMuted { false };
    std::atomic<bool> notesFromState { false }; // the analysis being adopted came from a saved state (the state reader sets it)

    // Take and adoption state (message thread, except where snapshotLock guards).
    std::shared_ptr<AnalysisResult> resultInPlay;          // snapshotLock
    std::shared_ptr<std::vector<float>> takeAudio0, takeAudio1; // snapshotLock
    double takeRate = 44100.0;                              // snapshotLock
    // stateLock guards these writes (the state writer reads them).
    bool republishPending = false, keepRetunerEdits = false; // stateLock
    EditMap renderEdits, storedEdits;                        // stateLock
    std::vector<KeptEdit> keptEdits;                         // stateLock
    double keptOffset = 0.0;
    juce::int64 keptId = 0, keptAppliedId = 0;
    bool shiftHarmonies = false;
    bool takeCut = false;
    juce::uint64 takeFingerprint = 0, storedFingerprint = 0; // stateLock
    juce::MemoryBlock keptNewerState;                         // stateLock
    juce::MemoryBlock keptCutState; // stateLock: a cut state, written back until the track changes (markChanged)
    juce::String lastTakeFileError;
    juce::String lastAdoptedName;
    std::vector<HarmonyVoice> harmonies; // written under stateLock

    // The audio thread's snapshots, swapped under snapshotLock (writers hold
    // rebuildMutex first); replaced pointers are released after the lock.
    std::shared_ptr<Retuned> retunedInPlay;
    std::shared_ptr<const EditedNotes> editedNotes;
    std::shared_ptr<const HarmonyMix> harmonyMix;
    std::array<size_t, 8> harmonyCursors {}; // a piece and a span cursor per voice (audio thread)
    size_t pieceCursor = 0; // the audio thread's cursor into retunedInPlay

    // Timer state (message thread).
    juce::int64 statusBlocksSeen = 0;
    juce::uint32 statusTime = 0;
    bool captureStopLogged = false; // the capture's out-of-memory stop is in the log
    int settingsTick = 0;
    std::atomic<juce::int64> tickCount { 0 };
    std::shared_ptr<std::vector<float>> auditionAudio;
    std::weak_ptr<const AnalysisResult> takeTryAnalysis; // the analysis the embedded take was last tried for
    std::atomic<bool> keepPending { false }, bouncedWhilePending { false };
    bool testEditDone = false;
    double liveCursor = -1.0;
    juce::int64 drawnResultId = 0;
    StoppableJob resampleJob; // the take's resampling to the project's rate
    OneShotJobs pictureJobs; // the one-shot pictures jobs, waited for in teardown
    OneShotJobs araReadJobs; // the reads of ARA sources, waited for in teardown
    // The harmony voices' renderers (at most four; the list only grows,
    // under rebuildMutex, and never moves: room for four is reserved at its
    // first growth). Readers off the message thread (an offline render) go
    // through the slots, never the vector, and read at most harmonyCount.
    std::vector<std::unique_ptr<HarmonyRetuner>> harmonyRetuners;
    std::array<std::atomic<HarmonyRetuner*>, 4> harmonySlots {};
    std::atomic<int> harmonyCount { 0 };        // active renderers, 0 ... 4
    std::atomic<bool> anySolo { false };        // some active voice is solo
    juce::int64 harmonyEditsVersion = 0;        // counts derivations; the editor redraws harmony lines on a change
    float limiterGain = 1.0f;

    std::shared_ptr<std::atomic<bool>> aliveFlag;

    // The ARA binding (message thread; the atomics are read by the audio
    // thread). A read job gets copies and never writes these.

    /** Listens to the ARA audio sources the take uses. */
    struct SourceWatch final : ara::AudioSource::Listener
    {
        explicit SourceWatch (VelmoraVocalProcessor& o) : owner (o) {}
        void doUpdateAudioSourceContent (ara::AudioSource*, ara::ContentUpdateScopes) override;
        void willDestroyAudioSource (ara::AudioSource*) override;
        VelmoraVocalProcessor& owner;
    };
    ara::DocumentController* araDocument = nullptr; // the registry entry this instance is in
    std::vector<TakeRegion> takeRegions;             // the regions of the take installed
    std::vector<TakeRegion> requestedRegions;        // the regions of the newest read started
    std::map<ara::AudioSource*, std::shared_ptr<AraSourceAudio>> sourceAudio; // read audio per source
    std::map<ara::AudioSource*, juce::int64> sourceChanges; // per source, raised by each change of its samples
    std::set<ara::AudioSource*> watchedSources;      // sourceWatch listens to each
    SourceWatch sourceWatch { *this };
    bool araReading = false;                         // a read started and its answer has not come
    std::atomic<bool> araReadPending { false };      // the same, for the audio thread
    bool araRecompose = false;                       // read and compose even with the same regions
    std::atomic<bool> araComposed { false };         // a take was composed from ARA regions
    bool regionsFromDocument = false;                // the latest look fell back to the whole document
    std::atomic<bool> rendererWithoutRegions { false }; // the playback renderer has no regions
    bool archiveIsNewer = false;                     // the document's archive is a newer version's, kept whole
    int stretchedClips = 0;
    int warpedLinkClips = 0; // clips the companion device reported as warped (message thread)
    std::atomic<double> takeStart { 0.0 };           // the ARA take's start on the DAW timeline
    std::atomic<juce::int64> composeCount { 0 };
    std::atomic<juce::uint32> lastComposeTime { 0 };
    juce::int64 readySeenCount = -1, readyThreshold = -1, settleCount = 0; // araSourcesReady's (audio thread)
    std::atomic<bool> playingOther { false };        // playing the render of the instance with the window
                                                     // (the timer sets it; an offline render's publish reads it)

    // What updateAra looked at last (message thread): the regions in the
    // host's order with their role and log line, so that an unchanged
    // binding costs one comparison; reused so that a tick allocates nothing.
    std::vector<TakeRegion> lookedRegions, lastLookedRegions;
    std::vector<ara::PlaybackRegion*> araRegionScratch;
    juce::String lastLookedRole, lastRegionsLine;

    // This instance's own snapshots, set aside while it plays the render of
    // the instance with the window (message thread).
    struct OwnSnapshots
    {
        std::shared_ptr<Retuned> render;
        std::shared_ptr<const EditedNotes> notes;
        std::shared_ptr<const HarmonyMix> mix;
        bool bypass = false;
    };
    OwnSnapshots ownSnapshots;

    // The companion link (link/LinkFolder.h, link/LinkClipList.h,
    // link/LayLinkTake.h, link/LinkTakeCache.h). Message thread; linkId is
    // atomic because other instances' ticks compare their ids with it.
    std::atomic<int> linkId { 0 };       // 0 until chosen, then 1 ... 100000
    juce::int64 linkFileTime = 0;        // the clip list's time last handled (ms since 1970)
    int linkParseFailures = 0;           // changed clip lists in a row that did not parse
    bool linkBusy = false;               // a laying job runs
    std::pair<juce::int64, juce::int64> laidLinkSpan { -1, 0 }; // what the last laid take wrote
    OneShotJobs linkJobs;                // laying and take cache jobs, waited for in teardown
    /** Starts the laying job; null uses linkJobs (tests make it fail). */
    std::function<bool (std::function<void()>)> launchLayJob;

    /** The clip-list half of pollLink, in the link folder. Message thread. */
    void pollLinkClips (const juce::File& folder);

    /** Starts writing the take cache when the lead's take audio is not
        cached yet. Message thread. */
    void saveLinkTake();

    /** Starts reading lead's take back from the take cache, in linkJobs,
        when the cache holds it; rate is the capture rate. Message thread
        (the timer). */
    void readCachedTake (const std::shared_ptr<AnalysisResult>& lead, double rate);

    /** Whether the take cache holds result's take audio. Any thread (the
        state writer asks). */
    static bool hasCachedTake (const AnalysisResult& result);

    /** Deletes this instance's file in the link folder, so the other
        instances no longer list it. The destructor's thread. */
    void removeLinkInstance();

    juce::AudioParameterFloat* linkParameter = nullptr;
    // The companion link's digest of the clips the notes belong to, the one
    // of a take just laid, and the result id the saved digest belongs to
    // (written under stateLock).
    juce::String linkDigest, pendingLinkDigest;
    juce::int64 linkDigestResult = 0;
    juce::String instanceId;

    // The undo history (message thread; processor/UndoHistory.h): the steps,
    // oldest first and at most maxHistorySteps, the index of the step shown,
    // and the result the history was begun for.
    UndoHistory history;
    juce::uint64 historyIndex = 0;
    std::shared_ptr<AnalysisResult> historyAnalysis;

    bool araPlayback = false;

    /** The captured take: chunks, capture maps and heard span. */
    TakeCapture takeCapture;
    std::atomic<bool> capturePending { false };

    // Block bookkeeping (written by the audio thread) -------------------------
    bool hostIsPlaying = false, wasPlaying = false;
    juce::int64 lastBlockPosition = -1;
    int lastBlockSize = 0;
    bool lastBlockOffline = false;
    std::atomic<juce::int64> blockCount { 0 }, offlineBlockCount { 0 }, playingBlockCount { 0 };
    std::atomic<juce::int64> timelineFrom { -1 }, timelineTo { 0 };
    std::atomic<juce::uint32> lastDawBlockTime { 0 }, lastHostPlayingTime { 0 }, playStartTime { 0 },
        lastPositionTime { 0 }, lastSoundTime { 0 };
    std::atomic<float> inputPeak { 0.0f };

    /** Extra session tracks (standalone main processor only), in track
        order. The list's structure is guarded by trackLock: the track code
        (message thread) holds it only for the vector operations and builds,
        opens and destroys processors outside it; the audio thread only
        tries it. The message thread reads the list without it. */
    std::vector<std::unique_ptr<VelmoraVocalProcessor>> extraTracks;
    juce::SpinLock trackLock;
    /** The entries of the last session read whose file could not be opened
        (message thread). */
    std::vector<SessionEntry> keptEntries;
    juce::AudioBuffer<float> scratch;
    double sampleRate = 0.0;
    int blockSize = 0;
    bool isChild = false;
    float mixLimiterGain = 1.0f;
    float trackGain = 1.0f;

    /** The processor's sample rate as the audio thread uses it; 0 before
        the first prepareToPlay. */
    std::atomic<double> captureRate { 0.0 };
    bool araWaitGaveUp = false;

    mutable juce::SpinLock snapshotLock;
    std::atomic<bool> resetRequest { false };
    std::atomic<bool> renderBypass { false };
    std::weak_ptr<const AnalysisResult> renderBypassFor; // the analysis renderBypass was set for; snapshotLock
    std::atomic<bool> takeComplete { true };
    std::atomic<juce::uint64> editGeneration { 1 }; // advanced whenever the harmony voices may have changed
    std::mutex rebuildMutex;

    /** Guards the message-thread data the state writer copies (see the
        class comment). Short holds only. */
    mutable std::mutex stateLock;

    /** The take decoded from the last saved state read, waiting for the
        timer to install it (stateLock). */
    std::shared_ptr<Embedded> embeddedTake;

    /** The state writer's FLAC cache of the take (takeFlacLock): the block
        (shared with the saves that write it, never changed), its level
        divisor, and what it was encoded from, by identity (weak pointers, so
        the cache never keeps an old take's samples alive). */
    struct TakeFlacKey
    {
        std::weak_ptr<const std::vector<float>> main, side;
        bool hasSide = false;
        double sampleRate = 0.0;
        bool valid = false;
    };
    std::mutex takeFlacLock;
    TakeFlacKey takeFlacKey;
    std::shared_ptr<const juce::MemoryBlock> takeFlac;
    float takeFlacDivisor = 1.0f;

    /** The playback match check of the DAW's audio against the captured take. */
    PlaybackMatch playbackMatch;

    // The block mix's state (audio thread).
    GuideTone guide;
    std::vector<float> scratchLeft, scratchRight;
    StereoReverb reverb;
    float trackGainPrev = 1.0f, guideGainPrev = 0.0f, takeLevel = 1.0f;
    double smoothLag = 0.0;
    bool guideWasPlaying = false;
    bool bounceWaitGaveUp = false; // an offline render waited in vain; no more waits until a realtime block
    int bounceWaitLimitMs = 60000; // how long an offline render waits for unfinished renders (tests shorten it)

    // The own transport: set by the editor and the transport requests
    // (message thread), advanced and cleared by the audio thread.
    std::atomic<bool> ownPlaying { false };
    std::atomic<double> ownPosition { 0.0 };
    std::atomic<bool> locatePending { false };
    std::atomic<bool> ownThroughBlocks { false };
    std::atomic<juce::uint32> ownPlayStart { 0 };
    std::atomic<double> ownEnd { 0.0 };
    std::atomic<juce::int64> lastSeenPosition { -1 };
    std::atomic<double> takeLength { 0.0 };
    // The own output device, open while a stopped DAW sends no blocks and
    // the processor plays by itself (message thread opens and closes it).
    class DeviceOut;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    std::unique_ptr<DeviceOut> deviceOut;
    std::atomic<bool> deviceOutOpen { false }, deviceOutFailed { false };
    juce::String deviceOutName;

    /** A hint for a DAW that sends no usable audio; empty when there is
        nothing to say. Message thread. */
    juce::String noAudioHint();

    /** True while the plug-in plays the take by itself, its own output
        could not be opened and no audio block came for more than 400 ms
        (a standing DAW feeds only the selected track). Message thread. */
    bool ownPlaybackStalled() const;

    /** The playback match check's results (message thread reads). */
    double matchValue() const { return playbackMatch.matchValue.load(); }
    double matchLagMs() const { return playbackMatch.matchLagMs.load(); }
    double matchLevel() const { return playbackMatch.matchLevel.load(); }
    bool matchFailed() const { return playbackMatch.matchFailed.load(); }

    /** The block clock, the host check and the resampler of a take file;
        tests replace them. */
    juce::uint32 (*millisecondClock)() noexcept = &juce::Time::getMillisecondCounter;
    bool (*hostIsFlStudio)() = []
    {
        static const bool fl = juce::PluginHostType().isFruityLoops(); // the host of a process never changes
        return fl;
    };
    std::vector<float> (*takeFileResampler) (std::vector<float>&&, double, double) = &resampled;
    /** The job an ARA read runs on its thread; null runs readAraSources. */
    void (*araReadJob) (VelmoraVocalProcessor*, std::shared_ptr<std::atomic<bool>>, AraReadList, std::vector<TakeRegion>, double,
                        AraInstalledTake) = nullptr;

    /** The diagnostics log's memory of this instance's previous line;
        guarded by the log's lock (only writeAraLog and forgetAraLogRepeat
        touch it). */
    juce::String previousLogMessage;

private:
    /** One block: transport, bookkeeping, capture, playhead, mix. Audio thread. */
    void renderBlock (juce::AudioBuffer<float>& buffer);
    /** The match check of the played audio against the captured take. Audio thread. */
    void checkPlaybackMatch (const juce::AudioBuffer<float>& buffer, bool playing, bool own, juce::int64 f, int n);
    void waitForOfflineRenders();
    void playCapturedTakeOwn (juce::AudioBuffer<float>& buffer, double position, int n);
    void addCorrection (juce::AudioBuffer<float>& buffer, const Retuned& render, double position, int n, float prev, float next);
    void addHarmoniesToDawAudio (juce::AudioBuffer<float>& buffer, const HarmonyMix& mix, double position, int n, float prev, float next, bool bounce);
    void playTake (juce::AudioBuffer<float>& buffer, const Retuned* render, const HarmonyMix* mix, double position, int n, bool bounce);
    void addGuideTone (juce::AudioBuffer<float>& buffer, double position, int n, float guideStart, float guideTarget);
    void limitStandaloneOutput (juce::AudioBuffer<float>& buffer, int n);
    void advancePosition (double position, bool own, int n);
    /** Mixes the retuned take, harmony voices, guide tone and audition. Audio thread. */
    void mixBlock (juce::AudioBuffer<float>& buffer, double position, bool playing, bool own, int n);
    void captureBlock (const juce::AudioBuffer<float>& buffer, bool playing, bool own, juce::int64 f, int n);
    void mixChildTracks (juce::AudioBuffer<float>& buffer, bool playingBefore, double positionBefore);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void didBindToARA() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraVocalProcessor)
};

/** The edits of an analysis' notes by absolute time (entries without a
    note are left out). */
std::vector<VelmoraVocalProcessor::KeptEdit> keptEditsOf (const AnalysisResult& a, const EditMap& edits);

/** The kept edits carried to the notes of r: each to the note that overlaps
    it most (at least half the shorter of the two), within a semitone, one
    edit per note, the first in list order winning; drawn curves move with
    the take's shift on the timeline. */
EditMap carryKeptEdits (const std::vector<VelmoraVocalProcessor::KeptEdit>& kept, double keptOffset, const AnalysisResult& r);

/** The notes of an analysis as a render of it edits them, for the guide
    tone: a note with a pitch edit has its pitch moved by the edit's cents and
    its MIDI note is the moved pitch rounded (halves away from zero); with the
    render's target pitch in Hz per 10-ms frame. Any thread (it allocates). */
std::shared_ptr<EditedNotes> editedNotesOf (const AnalysisResult& analysis, const Retuned& render);

/** The voices with their ranges and per-note keys (whole milliseconds) moved
    by delta seconds: their places on a take that starts delta seconds
    earlier on the timeline. Any thread. */
std::vector<HarmonyVoice> harmoniesShifted (std::vector<HarmonyVoice> voices, double delta);

/** The DAW track name as the processor keeps it (see updateTrackProperties). */
juce::String cleanTrackName (const juce::String& name);
