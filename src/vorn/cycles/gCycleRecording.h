#ifndef VX_GCYCLERECORDING_H
#define VX_GCYCLERECORDING_H

// What the cycle's source files share: the debug recording of the values
// the simulation depends on, and the form of their version-watched
// settings.

#include "nConfig.h"
#include "tRecorder.h"

// Every physics value goes through the debug recording, so that a playback
// reproduces it bit for bit.
template <class T>
void sg_Archive(const char *section, T &value)
{
    if (!tRecorderBase::IsRunning())
        return;
    if (!tRecorder::Playback(section, value))
        tRecorder::Record(section, value);
}

// A synchronised setting that clients below the version do not know.
template <class T>
struct gWatched : public nSettingItemWatched<T>
{
    gWatched(const char *name, T &target, nConfItemVersionWatcher::Group group, int version)
        : tConfItemBase(name), nSettingItemWatched<T>(name, target, group, version)
    {
    }
};

#endif
