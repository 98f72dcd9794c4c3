/*
 * Provides the sound interface without producing any audio: the settings and their menu exist,
 * while the device functions do nothing and mixing leaves the buffer untouched. Wave data objects
 * link themselves into a list so that they can be unloaded together. Players only keep a flag for
 * each viewer that tells whether their sound is still going, which Reset sets and End or an
 * audible Mix clears.
 */
#include "eSound.h"

#include "tConfiguration.h"
#include "tLocale.h"
#include "uMenu.h"

// ---------------------------------------------------------- settings

int se_soundBufferShift = 0;
int se_soundQuality = 2;
int se_soundSources = 10;
int se_soundsMixed = 0;

namespace
{
tConfItem<int> se_soundBufferShiftConf("SOUND_BUFFER_SHIFT", se_soundBufferShift);
tConfItem<int> se_soundQualityConf("SOUND_QUALITY", se_soundQuality);
tConfItem<int> se_soundSourcesConf("SOUND_SOURCES", se_soundSources);

// The sound menu, built at start-up and never shown. The menu deletes its
// items.
struct eSoundMenu
{
    uMenu menu{tOutput("$sound_menu_text")};

    eSoundMenu()
    {
        new uMenuItemInt(&menu, tOutput("$sound_menu_sources_text"), tOutput("$sound_menu_sources_help"),
                         se_soundSources, 2, 20, 2);

        auto *quality = new uMenuItemSelection<int>(&menu, tOutput("$sound_menu_quality_text"),
                                                    tOutput("$sound_menu_quality_help"), se_soundQuality);
        static char const *const qualities[] = {"off", "low", "medium", "high"};
        // The index is the stored value, so the default quality 2 selects "medium".
        for (int i = 0; i < 4; ++i)
            AddChoice(*quality, "$sound_menu_quality_", qualities[i], i);

        auto *buffer = new uMenuItemSelection<int>(&menu, tOutput("$sound_menu_buffer_text"),
                                                   tOutput("$sound_menu_buffer_help"), se_soundBufferShift);
        static char const *const buffers[] = {"vsmall", "small", "med", "high", "vhigh"};
        // Values run from -2 to 2, so the default shift 0 falls on "med".
        for (int i = 0; i < 5; ++i)
            AddChoice(*buffer, "$sound_menu_buffer_", buffers[i], i - 2);
    }

    static void AddChoice(uMenuItemSelection<int> &selection, char const *prefix, char const *name, int value)
    {
        // The name goes into the middle of the key: "off" gives "$sound_menu_quality_off_text" and
        // "$sound_menu_quality_off_help".
        tString text(prefix);
        text << name << "_text";
        tString help(prefix);
        help << name << "_help";
        selection.NewChoice(tOutput(text.c_str()), tOutput(help.c_str()), value);
    }
};

eSoundMenu se_soundMenu;
} // namespace

void se_SoundInit() {}
void se_SoundExit() {}
void se_SoundLock() {}
void se_SoundUnlock() {}
void se_SoundPause(bool) {}
void se_SoundMenu() {}
void fill_audio(void *, unsigned char *, int) {}

// ------------------------------------------------------------ eWavData

eWavData *eWavData::s_anchor = nullptr;

eWavData::eWavData(const char *fileName, const char *alternative)
    : tListItem<eWavData>(s_anchor), fileName_(fileName), alternative_(alternative)
{
}

eWavData::~eWavData()
{
    Unload();
}

bool eWavData::Mix(unsigned char *, unsigned int len, int, float, float, float, bool)
{
    return len != 0;
}

void eWavData::UnloadAll()
{
    // Next() is read after Unload(), so Unload() must leave the object alive and in the list.
    for (eWavData *wav = s_anchor; wav; wav = wav->Next())
        wav->Unload();
}

// --------------------------------------------------------- eSoundPlayer

tList<eSoundPlayer> se_globalPlayers;

eSoundPlayer::eSoundPlayer(eWavData &data, bool loop) : wav_(&data), loop_(loop)
{
    for (bool &goon : goon_)
        goon = true;
}

eSoundPlayer::~eSoundPlayer()
{
    // Takes the player out of the global list before it dies; this also runs for players that
    // MakeGlobal() was never called on.
    se_globalPlayers.Remove(this, id_);
}

void eSoundPlayer::Reset(int)
{
    for (bool &goon : goon_)
        goon = true;
}

void eSoundPlayer::End()
{
    for (bool &goon : goon_)
        goon = false;
}

void eSoundPlayer::MakeGlobal()
{
    se_globalPlayers.Add(this, id_);
}

bool eSoundPlayer::Mix(unsigned char *, unsigned int len, int viewer, float rvol, float lvol, float)
{
    // Must come before goon_ is indexed with viewer.
    if (viewer < 0 || viewer >= 4)
        return false;
    if (goon_[viewer] && rvol + lvol > 0)
    {
        ++se_soundsMixed;
        // The first audible call with a nonzero len finishes the sound for this viewer: len 512
        // stores false, len 0 keeps true. At zero volume the flag stays as it was, so the sound
        // remains pending.
        goon_[viewer] = (len == 0);
    }
    return goon_[viewer];
}
