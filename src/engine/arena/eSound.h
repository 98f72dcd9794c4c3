#ifndef VX_ESOUND_H
#define VX_ESOUND_H

// Sound as the game code sees it. The dedicated server has no audio device:
// sound data and players keep their bookkeeping (file names, the list of
// players that sound for everyone, per-viewer play flags) and the three
// sound settings load and save, while loading, mixing and the device do
// nothing.

#include "tLinkedList.h"
#include "tList.h"
#include "tString.h"

// One sound file (nothing is ever loaded).
class eWavData : public tListItem<eWavData>
{
public:
    eWavData(const char *fileName, const char *alternative = "");
    ~eWavData() override;

    void Load() {}
    void Unload() {}
    void Loop() {}
    // true exactly when len is not 0
    bool Mix(unsigned char *destination, unsigned int len, int viewer, float rvol, float lvol, float speed,
             bool loop = false);

    static void UnloadAll();

    const tString &FileName() const { return fileName_; }
    const tString &Alternative() const { return alternative_; }
    const unsigned char *Data() const { return data_; }
    unsigned int Len() const { return len_; }

    // the chain of all sound data
    static eWavData *s_anchor;

private:
    unsigned char *data_ = nullptr;
    unsigned int len_ = 0;
    tString fileName_;
    tString alternative_;
};

// One playing use of a sound.
class eSoundPlayer
{
public:
    explicit eSoundPlayer(eWavData &data, bool loop = false);
    ~eSoundPlayer();

    // sounds for all four viewers again
    void Reset(int randomize = 0);
    // stops for every viewer
    void End();
    // listed among the players that sound for everyone (once)
    void MakeGlobal();
    bool Mix(unsigned char *destination, unsigned int len, int viewer, float rvol, float lvol, float speed);

    bool GoOn(int viewer) const { return viewer >= 0 && viewer < 4 && goon_[viewer]; }
    int ListPosition() const { return id_; }
    bool Looping() const { return loop_; }
    eWavData &Wav() const { return *wav_; }

private:
    int id_ = -1; // position in se_globalPlayers
    eWavData *wav_;
    bool goon_[4];
    bool loop_;
};

// the players that sound for everyone
extern tList<eSoundPlayer> se_globalPlayers;

// Scope guard of the audio device; there is no mixing thread, so it does
// nothing and may be taken anywhere.
class eSoundLocker
{
public:
    eSoundLocker() {}
    ~eSoundLocker() {}
};

void se_SoundInit();
void se_SoundExit();
void se_SoundLock();
void se_SoundUnlock();
void se_SoundPause(bool pause);
void se_SoundMenu();
void fill_audio(void *user, unsigned char *stream, int len);

// Settings (saved): "SOUND_BUFFER_SHIFT", "SOUND_QUALITY", "SOUND_SOURCES".
extern int se_soundBufferShift;
extern int se_soundQuality;
extern int se_soundSources;

// the sounds counted as sounding by the last mixing pass
extern int se_soundsMixed;

#endif
