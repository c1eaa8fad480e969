/*
 * Runs the settings panel: tabs at the left, the chosen page's labelled controls at the right, a
 * dimmed backdrop around them. buildPages wires the controls once and lists them in pages; resized
 * and layoutPage place them, and the paint methods draw the frame, tabs and card beneath them. A
 * user's change leaves through a control's handler, to Settings, to a callback or to both, while
 * refresh brings the stored and reported values back into the controls. Layout, mouse handling and
 * painting share page, hover, panel and content, so the panel needs its bounds before it can show
 * anything.
 */
#include "settings/SettingsSheet.h"

#include "core/Settings.h"
#include "core/Updater.h"
#include "ui/Palette.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace
{
// juce::String takes a bare char literal as ASCII, so text with accents, dashes or dots has to be
// decoded here first.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

const juce::Colour panelFill { 0xff1b1b1b };
const juce::Colour headerTop { 0xff2a2a2a };
const juce::Colour headerBottom { 0xff212121 };
const juce::Colour blackLine { 0xff0a0a0a };
const juce::Colour tabColumn { 0xff161616 };
const juce::Colour tabShown { 0xff262626 };
const juce::Colour tabHover { 0xff1d1d1d };
const juce::Colour cardFill { 0xff141414 };
const juce::Colour cardLine { 0xff2c2c2c };

constexpr int rowHeight = 30;
// Runs parallel to the entries of beatsPerBarChoice: index 0 is Auto and stands for 0 beats, index
// 4 for 6. A change to one list needs the same change in the other.
constexpr int beatsOfIndex[] = { 0, 2, 3, 4, 6 };

int beatsIndexOf (int beats)
{
    // Starts at 1 because 0 means Auto, which is also the answer for a count the sheet doesn't
    // offer: 6 gives index 4, 5 gives 0.
    for (int i = 1; i < (int) std::size (beatsOfIndex); ++i)
        if (beatsOfIndex[i] == beats)
            return i;
    return 0;
}

/** The level as the sheet shows it: "+3.0 dB", "−6.0 dB", "0.0 dB". */
juce::String levelText (double db)
{
    // The sign is chosen apart from the digits, so that a level within 0.04 of zero shows none and
    // a negative one gets a true minus sign instead of a hyphen.
    const auto sign = db > 0.04 ? juce::String ("+") : db < -0.04 ? utf8 ("\u2212") : juce::String();
    return sign + juce::String (std::abs (db), 1) + " dB";
}

/** A stored number as it takes effect: not a finite number counts as the default. */
double finiteOr (double value, double fallback) { return std::isfinite (value) ? value : fallback; }

/** Letters, digits and . _ + - around one @: nothing a shell or a URL reads as more. */
bool isPlainMailAddress (const juce::String& address)
{
    const auto at = address.indexOfChar ('@');
    // indexOfChar gives -1 when there is no @, so at > 0 rejects both a missing and a leading one.
    // Equal first and last positions mean a single @, and the length test rejects one at the very
    // end.
    return at > 0 && at == address.lastIndexOfChar ('@') && at < address.length() - 1
           && address.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+-@");
}

// Writes the field directly and doesn't call onChange, so refresh can use it without storing the
// value again or firing a callback. An unchanged switch isn't repainted.
void setOn (settingsui::Switch& s, bool on)
{
    if (s.on != on)
    {
        s.on = on;
        s.repaint();
    }
}

// As with setOn, the choice changes without its onChange being called.
void select (settingsui::Choice& c, int index)
{
    if (c.selected != index)
    {
        c.selected = index;
        c.repaint();
    }
}

void setDisabled (settingsui::Number& n, bool disabled)
{
    if (n.disabled != disabled)
    {
        n.disabled = disabled;
        n.repaint();
    }
}

void setText (settingsui::Chip& chip, const juce::String& text)
{
    if (chip.text != text)
        chip.setText (text);
}
} // namespace

const std::vector<SettingsSheet::Language>& SettingsSheet::languages()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. The code is what the "language" setting is compared with; the name is what the chip
    // shows.
    static const std::vector<Language> table {
        { "auto", "Detect" },          { "en", "English" },          { "hu", "Magyar" },
        { "de", "Deutsch" },           { "fr", utf8 ("Français") }, { "es", utf8 ("Español") },
        { "it", "Italiano" },          { "pt", utf8 ("Português") }, { "ja", utf8 ("日本語") },
        { "ko", utf8 ("한국어") },
    };
    return table;
}

juce::String SettingsSheet::webAddress()
{
    // The host alone, as a reader says it: "https://velmora.example/" shows as "velmora.example".
    juce::String address (JucePlugin_ManufacturerWebsite);
    // The test is needed because fromFirstOccurrenceOf returns an empty string when the text isn't
    // found, which would lose an address written without a scheme.
    if (address.contains ("://"))
        address = address.fromFirstOccurrenceOf ("://", false, false);
    // Without a slash upToFirstOccurrenceOf returns the whole string, so a bare host passes
    // through unchanged.
    return address.upToFirstOccurrenceOf ("/", false, false);
}

juce::String SettingsSheet::supportAddress() { return JucePlugin_ManufacturerEmail; }

SettingsSheet::SettingsSheet (Callbacks callbacksToUse)
    : callbacks (std::move (callbacksToUse)),
      languageChip ("Detect", true),
      outputChip ("System default", true),
      forgetChip ("Forget", false),
      emailChip (utf8 ("Email…"), false),
      scaleChoice ({ "Semitones", "Take's key" }),
      renderCoresChoice ({ "All but one", "Half" }),
      barsFromChoice ({ "DAW", "Singing", "Fixed" }),
      beatsPerBarChoice ({ "Auto", "2", "3", "4", "6" }),
      levelNumber (-24.0, 6.0, 1.0),
      tempoNumber (30.0, 300.0, 1.0)
{
    forgetChip.danger = true;
    // Matches the rule in refresh and barsFromChanged: the tempo can be edited only while the bars
    // come from the fixed tempo.
    tempoNumber.disabled = true;
    setAlwaysOnTop (true);
    // A click on the sheet itself leaves the keyboard focus where it was.
    setMouseClickGrabsKeyboardFocus (false);
    // Comes last, as the pages hold pointers to the member controls and the handlers capture this.
    buildPages();
}

SettingsSheet::~SettingsSheet() = default;

void SettingsSheet::buildPages()
{
    auto& settings = Settings::instance();
    // The handlers outlive this method. They refer to the Settings singleton, not to a local, and
    // keep the key as a bare pointer, so pass string literals only.
    const auto bindKey = [&settings] (settingsui::Switch& s, const char* key)
    {
        s.onChange = [&settings, key] (bool on) { settings.set (key, on); };
    };
    bindKey (wordsSwitch, "words");
    bindKey (midiTempoMapSwitch, "midiTempoMap");
    bindKey (newSpectrumSwitch, "newSpectrum");
    bindKey (newFollowSwitch, "newFollow");
    bindKey (auditionHoldSwitch, "auditionHold");
    bindKey (learnProfileSwitch, "learnProfile");
    bindKey (embedTakeSwitch, "embedTake");
    bindKey (checkUpdatesSwitch, "checkUpdates");
    allLanesSwitch.onChange = [this, &settings] (bool on)
    {
        // Stored before the callback runs, so that a listener which reads the setting finds the
        // new value.
        settings.set ("allLanes", on);
        if (callbacks.barsChanged)
            callbacks.barsChanged();
    };
    // The three share one handler because their states are passed on together. It ignores the
    // argument and reads the on field of each switch.
    for (auto* s : { &midiSnapSwitch, &midiBendSwitch, &midiVelocitySwitch })
        s->onChange = [this] (bool) { midiSwitchChanged(); };
    scaleChoice.onChange = [&settings] (int index) { settings.set ("newScaleFromKey", index == 1); };
    renderCoresChoice.onChange = [&settings] (int index) { settings.set ("renderAllCores", index == 0); };
    levelNumber.onChange = [&settings] (double db) { settings.set ("auditionDb", db); };
    levelNumber.format = levelText;
    tempoNumber.format = [] (double bpm) { return juce::String (bpm, 1) + " BPM"; };

    followPlayheadSwitch.onChange = [this] (bool on)
    {
        if (callbacks.setFollowPlayhead)
            callbacks.setFollowPlayhead (on);
    };
    barsFromChoice.onChange = [this] (int index) { barsFromChanged (index); };
    tempoNumber.onChange = [this] (double bpm)
    {
        if (callbacks.setTempo)
            callbacks.setTempo (bpm);
        if (callbacks.barsChanged)
            callbacks.barsChanged();
    };
    beatsPerBarChoice.onChange = [this] (int index)
    {
        // The index is clamped to the table before the lookup, so one out of range takes the
        // nearest end. Index 3 sends 4 beats, index 0 sends 0 for Auto.
        if (callbacks.setBeatsPerBar)
            callbacks.setBeatsPerBar (beatsOfIndex[juce::jlimit (0, (int) std::size (beatsOfIndex) - 1, index)]);
        if (callbacks.barsChanged)
            callbacks.barsChanged();
    };

    forgetChip.onClick = [this] { forgetChosen(); };
    emailChip.onClick = []
    {
        const auto address = supportAddress();
        // The address comes from the build settings and is handed to the system as a mailto link.
        // If it has any other form, the click does nothing.
        if (isPlainMailAddress (address))
            juce::URL ("mailto:" + address).launchInDefaultBrowser();
    };
    languageChip.onClick = [this]
    {
        showMenu (languageMenu(), languageChip, [this] (int item) { languageChosen (item); });
    };
    outputChip.onClick = [this]
    {
        // The list is read once per click and copied into the handler, so the chosen item is
        // looked up in the same names the menu was built from, even if a device comes or goes
        // while it is open.
        const auto names = outputDeviceNames();
        showMenu (outputMenu (names), outputChip, [this, names] (int item) { outputChosen (names, item); });
    };

    // The last field stays empty here; layoutPage fills in the label's bounds. The width is in
    // pixels and belongs to the control alone.
    const auto rowOf = [] (const char* label, juce::Component& control, int width, const juce::String& tooltip)
    {
        return Row { label, &control, width, tooltip, {} };
    };
    const auto pageOf = [] (const char* name, const char* heading, const char* note, std::vector<Row> rows, bool divider = false)
    {
        return Page { name, heading, note, std::move (rows), divider };
    };
    // The order here is the order of the tabs, and page and hover are indices into it. The divider
    // flag, set for the project page, adds a gap above its tab and also selects the singing's
    // tempo for its note.
    pages = {
        pageOf ("Words", "Lyrics", "Whisper listens for the words and sets each syllable on its note; off, the 1 GB it takes stays free.",
          { rowOf ("Find the words", wordsSwitch, 54, "Listen for the lyrics after each take"),
            rowOf ("Language", languageChip, 170, "The language the words are sung in; Detect lets Whisper guess (best for a take in one language)") }),
        pageOf ("MIDI", "MIDI out", "What a new project starts with; each project keeps its own.",
          { rowOf ("Snap to 16ths", midiSnapSwitch, 54, "The notes' starts and ends onto the 16ths"),
            rowOf ("Pitch bend", midiBendSwitch, 54, "The vibrato and the slides in each note as pitch bend"),
            rowOf ("Velocity", midiVelocitySwitch, 54, "Each note's velocity from how loud it was sung (else all 100)"),
            rowOf ("Singer's tempo", midiTempoMapSwitch, 54, "Without a click, a tempo map as the singer moved: the DAW plays the notes where they were sung") }),
        pageOf ("New take", "A new take starts with", "A saved project brings its own back.",
          { rowOf ("Spectrum", newSpectrumSwitch, 54, "The lanes and the spectrum under the notes"),
            rowOf ("Follow", newFollowSwitch, 54, "The view paging along with the playhead"),
            rowOf ("Scale", scaleChoice, 200, "What Snap and Tune pull onto: every semitone, or the key the take is in") }),
        pageOf ("Listening", "Playback", "",
          { rowOf ("Output", outputChip, 230, "Where the app plays, and the plugin's own playback while the DAW stands (the DAW's own playback goes where the DAW sends it)"),
            rowOf ("Hold into a tone", auditionHoldSwitch, 54, "Held on, a note passes into a steady tone of its own, so its pitch is plain; off, it plays once"),
            rowOf ("Level", levelNumber, 110, "How loud a clicked note sounds") }),
        pageOf ("Voice", "Your voice", "",
          { rowOf ("Tone and Ring", allLanesSwitch, 54, "Two more lanes under the notes: the tone's brightness and the ring around 3 kHz (off: Vibrato and Air only)"),
            rowOf ("Learn my usual", learnProfileSwitch, 54, "Each solo take of 5 s or more teaches the lanes' dotted line: your usual air, tone, ring and vibrato"),
            rowOf ("Profile", forgetChip, 110, "The learnt profile forgotten; takes teach it again from the next one") }),
        pageOf ("Performance", "Rendering and the project", "Sing edits on: the next window opened takes it. Take in project: from the next save.",
          { rowOf ("Sing edits on", renderCoresChoice, 200, "All the cores but one (fastest), or half of them (the DAW keeps more room)"),
            rowOf ("Take in project", embedTakeSwitch, 54, "Keep the take's audio in the DAW project too (compressed): opened on another computer, the edits are there at once. The project grows by some 2 MB a minute of take (4 MB stereo)") }),
        pageOf ("Project", "This project", "The bars the ruler, the snapping and the MIDI use. F switches Follow too.",
          { rowOf ("Follow playhead", followPlayheadSwitch, 54, "Page the view along with the playhead while it plays (scrolling by hand pauses it until the next playback)"),
            rowOf ("Bars from", barsFromChoice, 230, "The DAW's tempo (in a DAW; else the singing's), the singer's own as it moves, or a fixed tempo"),
            rowOf ("Tempo", tempoNumber, 110, "The fixed tempo"),
            rowOf ("Beats a bar", beatsPerBarChoice, 230, "As read from the singing, or set") },
          true),
        pageOf ("About", "Updates and support", "",
          { rowOf ("Updates", checkUpdatesSwitch, 54, "Once a day, ask " + webAddress() + " whether a new version is out: a quiet note in the header if so, and it installs when you say"),
            rowOf ("Support", emailChip, 110, "Write to " + supportAddress()) }),
    };

    for (auto& p : pages)
        for (auto& row : p.rows)
        {
            // Added hidden, as layoutPage makes just the shown page's controls visible. The
            // tooltip goes through a cast because a row knows its control only as a plain
            // Component.
            addChildComponent (row.control);
            if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (row.control))
                tip->setTooltip (row.tooltip);
        }
}

void SettingsSheet::midiSwitchChanged()
{
    // One click does two things: it stores the defaults for new projects and, through the
    // callback, hands the same three values to the owner of the sheet.
    Settings::instance().setMidiDefaults (midiSnapSwitch.on, midiBendSwitch.on, midiVelocitySwitch.on);
    if (callbacks.setMidiOptions)
        callbacks.setMidiOptions (midiSnapSwitch.on, midiBendSwitch.on, midiVelocitySwitch.on);
}

void SettingsSheet::barsFromChanged (int index)
{
    if (callbacks.setBarsFrom)
        callbacks.setBarsFrom (index);
    // Index 2 is "Fixed", the one source that uses the number.
    setDisabled (tempoNumber, index != 2);
    if (callbacks.barsChanged)
        callbacks.barsChanged();
}

void SettingsSheet::forgetChosen()
{
    // With nothing learnt the click ends here. If no count callback is set, the count is unknown
    // and the forgetting goes ahead.
    if (callbacks.takesLearnt && callbacks.takesLearnt() == 0)
        return;
    if (callbacks.forgetProfile)
        callbacks.forgetProfile();
    // Fetches the count again, so the Voice page's note shows the state after the forgetting.
    refresh();
}

// Has to be called again when a setting or the project changes elsewhere, since the controls don't
// watch either. A missing callback leaves its control as it was, except that the tempo is disabled
// without barsFrom.
void SettingsSheet::refresh()
{
    auto& s = Settings::instance();
    setOn (wordsSwitch, s.getBool ("words"));

    const auto code = s.getString ("language");
    // Starts from the code itself, so a stored code that isn't in the table is shown as it is, not
    // as a blank chip.
    juce::String languageName = code;
    for (const auto& l : languages())
        if (l.code == code)
            languageName = l.name;
    setText (languageChip, languageName);

    const auto device = s.getString ("outputDevice");
    // An empty stored name stands for the system's default device.
    setText (outputChip, device.isEmpty() ? juce::String ("System default") : device);

    setOn (midiSnapSwitch, s.getBool ("midiSnap"));
    setOn (midiBendSwitch, s.getBool ("midiBend"));
    setOn (midiVelocitySwitch, s.getBool ("midiVelocity"));
    setOn (midiTempoMapSwitch, s.getBool ("midiTempoMap"));
    setOn (newSpectrumSwitch, s.getBool ("newSpectrum"));
    setOn (newFollowSwitch, s.getBool ("newFollow"));
    select (scaleChoice, s.getBool ("newScaleFromKey") ? 1 : 0);
    setOn (auditionHoldSwitch, s.getBool ("auditionHold"));
    levelNumber.setValue (finiteOr (s.getDouble ("auditionDb"), 0.0));
    setOn (allLanesSwitch, s.getBool ("allLanes"));
    setOn (embedTakeSwitch, s.getBool ("embedTake"));
    setOn (learnProfileSwitch, s.getBool ("learnProfile"));
    setOn (checkUpdatesSwitch, s.getBool ("checkUpdates"));
    select (renderCoresChoice, s.getBool ("renderAllCores") ? 0 : 1);

    // -1 matches no source, so without the callback the test further down disables the tempo.
    const int bars = callbacks.barsFrom ? callbacks.barsFrom() : -1;
    if (callbacks.barsFrom)
        select (barsFromChoice, bars);
    if (callbacks.tempo)
        tempoNumber.setValue (callbacks.tempo());
    if (callbacks.beatsPerBar)
        select (beatsPerBarChoice, beatsIndexOf (callbacks.beatsPerBar()));
    if (callbacks.followPlayhead)
        setOn (followPlayheadSwitch, callbacks.followPlayhead());
    setDisabled (tempoNumber, bars != 2);

    const int learnt = callbacks.takesLearnt ? callbacks.takesLearnt() : 0;
    // Gives "nothing learnt yet" for 0, "1 take learnt" for 1 and "3 takes learnt" for 3. noteOf
    // sets the text into its sentence.
    learntText = learnt > 0 ? juce::String (learnt) + (learnt == 1 ? " take learnt" : " takes learnt") : juce::String ("nothing learnt yet");
    singingTempo = callbacks.singingTempo ? callbacks.singingTempo() : juce::String();
    // The notes are drawn by the sheet itself, so the repaints of the single controls wouldn't
    // bring their new text.
    repaint();
}

//==============================================================================
void SettingsSheet::resized()
{
    const int W = getWidth(), H = getHeight();
    size_t mostRows = 0;
    // The height is worked out from the longest page, not the shown one, so the panel keeps its
    // size when the tab changes.
    for (const auto& p : pages)
        mostRows = std::max (mostRows, p.rows.size());

    const int pw = std::min (W - 40, 660);
    const int th = rowHeight * (int) pages.size() + 44;
    const int rh = rowHeight * (int) mostRows + 120;
    // With 8 pages and at most 4 rows, the tabs need 30 * 8 + 44 = 284 and the rows 30 * 4 + 120 =
    // 240, so the panel is 284 + 30 = 314 high, or less if the window leaves no 20 px above and
    // below.
    const int ph = std::min (std::max (th, rh) + 30, H - 40);
    // Rounded to whole pixels so the one-pixel lines measured from the panel stay sharp. A width
    // of 1000 puts the left edge at 500 - 330 = 170.
    panel = juce::Rectangle<float> ((float) juce::roundToInt (W / 2.0 - pw / 2.0), (float) juce::roundToInt (H / 2.0 - ph / 2.0),
                                    (float) pw, (float) ph);
    closeButton = { panel.getRight() - 30.0f, panel.getY(), 30.0f, 30.0f };
    // Must follow the new panel, as the card and the rows are measured from it.
    layoutPage();
}

juce::Rectangle<float> SettingsSheet::tabBounds (int index) const
{
    float shift = 0.0f;
    // A divider moves its own tab and those after it down by 10. With the project page at index 6,
    // tab 5 starts at 40 + 150 = 190 below the panel's top and tab 6 at 40 + 180 + 10 = 230.
    // Painting and hit tests both use these bounds, so they stay in step.
    for (int i = 0; i <= index && i < (int) pages.size(); ++i)
        if (pages[(size_t) i].divider)
            shift = 10.0f;
    return { panel.getX(), panel.getY() + 40.0f + 30.0f * (float) index + shift, 149.0f, 28.0f };
}

void SettingsSheet::layoutPage()
{
    // Hides the controls of all pages first, so none of the previous page stays visible, even when
    // the check below returns early.
    for (auto& p : pages)
        for (auto& row : p.rows)
            row.control->setVisible (false);

    if (panel.getWidth() <= 0.0f || panel.getHeight() <= 0.0f || page < 0 || page >= (int) pages.size())
        return;

    auto& shown = pages[(size_t) page];
    const int n = (int) shown.rows.size();
    // The card begins 18 px right of the 150 px tab column and ends 18 px before the panel's edge:
    // 474 wide in a panel of 660. Its height is 38 above the rows and 8 below them, so 4 rows give
    // 166.
    content = { panel.getX() + 168.0f, panel.getY() + 48.0f, std::max (0.0f, std::max (0.0f, panel.getWidth() - 150.0f) - 36.0f),
                (float) (rowHeight * n + 46) };

    float y = content.getY() + 38.0f;
    for (auto& row : shown.rows)
    {
        row.labelBounds = { content.getX() + 10.0f, y, 140.0f, (float) rowHeight };
        // The label ends at 150 and the control starts at 164, leaving 14 px between them. At 22
        // high, 4 px down, the control is centred in its 30 px row.
        row.control->setBounds ((int) (content.getX() + 164.0f), (int) (y + 4.0f), row.width, 22);
        row.control->setVisible (true);
        y += (float) rowHeight;
    }
}

//==============================================================================
void SettingsSheet::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    int now = -1;
    for (int i = 0; i < (int) pages.size(); ++i)
    {
        const auto r = tabBounds (i);
        // The right and bottom edges don't count as inside. In the 2 px between two tabs no tab is
        // found and now stays -1.
        if (p.x >= r.getX() && p.x < r.getX() + 149.0f && p.y >= r.getY() && p.y < r.getY() + 28.0f)
            now = i;
    }
    // The close button shares the hover field with the tabs through the special value closeHover,
    // so only one of them can be lit at a time.
    if (now < 0 && closeButton.contains (p))
        now = closeHover;
    if (now != hover)
    {
        hover = now;
        repaint();
    }
}

void SettingsSheet::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (closeButton.contains (p))
    {
        if (onClose)
            onClose();
        return;
    }
    for (int i = 0; i < (int) pages.size(); ++i)
    {
        const auto r = tabBounds (i);
        if (p.x >= r.getX() && p.x < r.getX() + 149.0f && p.y >= r.getY() && p.y < r.getY() + 28.0f)
        {
            page = i;
            // Swaps the visible controls for the new page's and moves the card; the repaint then
            // draws its labels, heading and note.
            layoutPage();
            repaint();
            return;
        }
    }
    // Reached when neither the button nor a tab was hit. A click on the dimmed area closes the
    // sheet; one on an empty part of the panel does nothing.
    if (! panel.contains (p) && onClose)
        onClose();
}

//==============================================================================
juce::String SettingsSheet::noteOf (const Page& p) const
{
    // Found by the page's name, so renaming that page in buildPages means changing this line too.
    // The page's own note isn't used.
    if (p.name == "Voice")
        return "The dotted \"you, usually\" line in the lanes: " + learntText + ".";
    // The tempo sentence goes before the page's fixed note, and is left out while there is no text
    // for the singing's tempo.
    if (p.divider && singingTempo.isNotEmpty())
        return "Read from the singing: " + singingTempo + ". " + p.note;
    return p.note;
}

juce::Rectangle<int> SettingsSheet::noteBounds() const
{
    // Starts 10 px under the card, so the note moves up on pages with fewer rows. The 34 px hold
    // two lines of the 11 px font.
    return juce::Rectangle<float> (content.getX() + 2.0f, content.getBottom() + 10.0f, content.getWidth() - 4.0f, 34.0f).toNearestInt();
}

void SettingsSheet::paint (juce::Graphics& g)
{
    ++paintCount;
    // Dims the whole component, not just the panel, before anything else is drawn over it.
    g.fillAll (juce::Colours::black.withAlpha (0.4f));
    if (panel.isEmpty())
        return;

    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 24, { 0, 10 }).drawForRectangle (g, panel.toNearestInt());
    g.setColour (panelFill);
    g.fillRoundedRectangle (panel, 5.0f);

    const auto strip = panel.withHeight (30.0f);
    {
        // The full rounded panel is filled again but clipped to the header, which gives the strip
        // round upper corners and a straight lower edge. The saved state lifts the clip when the
        // block ends.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (strip.toNearestInt());
        g.setGradientFill (juce::ColourGradient::vertical (headerTop, strip.getY(), headerBottom, strip.getBottom()));
        g.fillRoundedRectangle (panel, 5.0f);
    }
    g.setColour (blackLine);
    g.fillRect (strip.getX(), strip.getBottom() - 1.0f, strip.getWidth(), 1.0f);

    const auto headerFont = monoFont (10.0f).withExtraKerningFactor (0.14f);
    g.setFont (headerFont);
    g.setColour (palette::secondaryText);
    g.drawText (utf8 ("VELMORA VOCAL  \u00b7  SETTINGS"), strip.reduced (14.0f, 0.0f), juce::Justification::centredLeft, false);
    g.setColour (palette::dimText);
    // Trimmed by the button's 30 px and 8 more, then inset by 14, so the text ends 52 px from the
    // panel's right edge, clear of the cross.
    g.drawText ("VERSION " + Updater::runningVersion(), strip.withTrimmedRight (closeButton.getWidth() + 8.0f).reduced (14.0f, 0.0f),
                juce::Justification::centredRight, false);

    const auto c = closeButton.getCentre();
    juce::Path cross;
    cross.startNewSubPath (c.x - 4.0f, c.y - 4.0f);
    cross.lineTo (c.x + 4.0f, c.y + 4.0f);
    cross.startNewSubPath (c.x - 4.0f, c.y + 4.0f);
    cross.lineTo (c.x + 4.0f, c.y - 4.0f);
    g.setColour (hover == closeHover ? palette::bright : palette::dimText);
    g.strokePath (cross, juce::PathStrokeType (1.3f));

    paintTabs (g);
    paintCard (g);
}

void SettingsSheet::paintTabs (juce::Graphics& g)
{
    const juce::Rectangle<float> column (panel.getX(), panel.getY() + 30.0f, 150.0f, panel.getHeight() - 30.0f);
    g.setColour (tabColumn);
    // Stops 5 px above the panel's bottom, which is the corner radius; a square fill to the end
    // would cover the rounded corner. The line beside it stops at the same height.
    g.fillRect (column.withTrimmedBottom (5.0f));
    g.setColour (blackLine);
    g.fillRect (column.getRight() - 1.0f, column.getY(), 1.0f, column.getHeight() - 5.0f);

    for (int i = 0; i < (int) pages.size(); ++i)
    {
        const auto r = tabBounds (i);
        if (i == page)
        {
            g.setColour (tabShown);
            // A tab is 149 wide in a column of 150, so its fill leaves the black line at the
            // column's right edge uncovered.
            g.fillRect (r);
            g.setColour (palette::accent);
            g.fillRect (r.getX(), r.getY() + 6.0f, 2.0f, r.getHeight() - 12.0f);
            g.setColour (palette::bright);
            g.setFont (semiBoldFont (12.0f));
        }
        else
        {
            if (i == hover)
            {
                g.setColour (tabHover);
                g.fillRect (r);
            }
            g.setColour (i == hover ? palette::text : palette::secondaryText);
            g.setFont (mediumFont (12.0f));
        }
        g.drawText (pages[(size_t) i].name, r.reduced (16.0f, 0.0f), juce::Justification::centredLeft, false);

        if (pages[(size_t) i].divider)
        {
            g.setColour (cardLine);
            // Drawn 4 px above the tab, inside the gap that tabBounds opened for it.
            g.fillRect (r.getX() + 12.0f, r.getY() - 4.0f, r.getWidth() - 24.0f, 1.0f);
        }
    }
}

void SettingsSheet::paintCard (juce::Graphics& g)
{
    if (page < 0 || page >= (int) pages.size())
        return;
    const auto& shown = pages[(size_t) page];

    g.setColour (cardFill);
    g.fillRoundedRectangle (content, 4.0f);
    g.setColour (cardLine);
    // The half-pixel inset puts the centre of the one-pixel line on the middle of a pixel, so it
    // isn't smeared over two.
    g.drawRoundedRectangle (content.reduced (0.5f), 4.0f, 1.0f);

    g.setColour (palette::dimText);
    g.setFont (monoFont (9.5f).withExtraKerningFactor (0.14f));
    g.drawText (shown.heading.toUpperCase(), content.withHeight (28.0f).reduced (14.0f, 0.0f), juce::Justification::centredLeft, false);
    g.setColour (cardLine);
    g.fillRect (content.getX() + 1.0f, content.getY() + 28.0f, content.getWidth() - 2.0f, 1.0f);

    g.setColour (palette::text);
    g.setFont (regularFont (12.0f));
    // Uses the bounds layoutPage stored, so a label lines up with its control as long as layout
    // ran after the last change of page or size.
    for (const auto& row : shown.rows)
        g.drawText (row.label, row.labelBounds, juce::Justification::centredRight, false);

    g.setColour (palette::dimText);
    g.setFont (regularFont (11.0f));
    // At most two lines, and the scale of 1.0 forbids squeezing the letters, so a note too long
    // for that is cut short.
    g.drawFittedText (noteOf (shown), noteBounds(), juce::Justification::topLeft, 2, 1.0f);
}
