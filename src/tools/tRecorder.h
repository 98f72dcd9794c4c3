#ifndef VX_TRECORDER_H
#define VX_TRECORDER_H

// Debug recording and playback.
//
// Every value that enters the program from outside is passed through here:
// first it is sought in the playback (when one runs and offers a section of
// that name at this point), otherwise it is obtained live; then the value
// finally used is written to the recording (when one runs). The format is
// plain text: each section is "\n", its name, then its values, each preceded
// by one blank. Strings are "line values": "L", the text with backslash, line
// feed and carriage return escaped, then a line feed.
//
// Calling pattern for an external value:
//
//     int result;
//     if (!tRecorder::Playback("SECTION", result))
//         result = live_call();
//     tRecorder::Record("SECTION", result);
//
// For several values in one section use the blocks directly:
//
//     tPlaybackBlock play;
//     if (play.Initialize("READ")) { play >> count >> address; ... }
//     ...
//     tRecordingBlock rec;
//     if (rec.Initialize("READ")) { rec << count << address; ... }
//
// Integers of char types are written and read as decimal numbers.

#include <fstream>
#include <istream>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

class tString;
class tPath;

// The common queries.
class tRecorderBase
{
public:
    static bool IsRecording();   // a current recording exists
    static bool IsPlayingBack(); // a current playback exists
    static bool IsRunning();     // either
    static void StopRecording(); // the current recording stops writing
};

// A recording: an output stream that sections are appended to.
class tRecording : public tRecorderBase
{
public:
    // Prints "Recording!" on standard output and becomes the current
    // recording.
    tRecording();
    virtual ~tRecording();

    std::ostream &GetStream() { return DoGetStream(); }

    void BeginSection(char const *name); // writes "\n" and the name
    void Stop();                         // no longer current (the file stays open)

    static tRecording *Current() { return currentRecording_; }

protected:
    virtual std::ostream &DoGetStream() = 0;

private:
    tRecording(tRecording const &) = delete;
    tRecording &operator=(tRecording const &) = delete;

    static tRecording *currentRecording_;
};

// A playback: an input stream read section by section.
class tPlayback : public tRecorderBase
{
public:
    // Becomes the current playback. The owner calls AdvanceSection() once to
    // move to the first section.
    tPlayback();
    virtual ~tPlayback();

    std::istream &GetStream() { return DoGetStream(); }

    // The name of the section the read position stands at ("" before the
    // first advance, "EOF" after the end).
    tString GetNextSection() const;
    bool NextSectionIs(char const *name) const { return nextSection_ == name; }

    // Moves to the next section; with skipRest, the rest of the current line
    // is discarded first. At the end of the input the playback stops being
    // current and the program goes on live.
    void AdvanceSection(bool skipRest = false);

    static tPlayback *Current() { return currentPlayback_; }

protected:
    virtual std::istream &DoGetStream() = 0;

private:
    tPlayback(tPlayback const &) = delete;
    tPlayback &operator=(tPlayback const &) = delete;

    std::string nextSection_;
    static tPlayback *currentPlayback_;
};

// The file-backed recorders: tRecorderImp<tRecording, std::ofstream> writes
// (truncating) and tRecorderImp<tPlayback, std::ifstream> reads.
template <class Base, class Stream>
class tRecorderImp : public Base
{
public:
    explicit tRecorderImp(char const *fileName);
    bool IsOpen() const { return stream_.is_open(); }

protected:
    Stream &DoGetStream() override { return stream_; }

private:
    Stream stream_;
};

typedef tRecorderImp<tRecording, std::ofstream> tFileRecording;
typedef tRecorderImp<tPlayback, std::ifstream> tFilePlayback;

// Wrapper that selects the line-value form for a string.
class tLineString
{
public:
    explicit tLineString(tString &s) : str(s) {}
    tString &str;
};

// Value writers and readers behind the blocks.
namespace tRecorderDetail
{
template <class T, class = void>
struct HasPrint : std::false_type {};
template <class T>
struct HasPrint<T, std::void_t<decltype(std::declval<T const &>().Print(std::declval<std::ostream &>()))>>
    : std::true_type {};
template <class T, class = void>
struct HasRead : std::false_type {};
template <class T>
struct HasRead<T, std::void_t<decltype(std::declval<T &>().Read(std::declval<std::istream &>()))>>
    : std::true_type {};

template <class T>
constexpr bool IsCharType = std::is_same<T, char>::value || std::is_same<T, signed char>::value ||
                            std::is_same<T, unsigned char>::value;

template <class T, class = void>
struct IsStringLike : std::false_type {};
template <class T>
struct IsStringLike<T, std::enable_if_t<std::is_class<T>::value>>
    : std::integral_constant<bool, std::is_base_of<tString, T>::value> {};

void WriteLine(std::ostream &s, char const *text, int len);
void WriteLine(std::ostream &s, tString const &text);
// false (and text unchanged) when no value could be read
bool ReadLine(std::istream &s, tString &text);
bool ReadLine(std::istream &s, std::string &text);

template <class T>
void Write(std::ostream &s, T const &v)
{
    if constexpr (IsStringLike<T>::value)
        WriteLine(s, static_cast<tString const &>(v));
    else if constexpr (std::is_same<T, std::string>::value)
        WriteLine(s, v.c_str(), static_cast<int>(v.size()));
    else if constexpr (std::is_same<T, bool>::value)
        s << (v ? 1 : 0);
    else if constexpr (IsCharType<T>)
        s << static_cast<int>(v);
    else if constexpr (HasPrint<T>::value)
        v.Print(s);
    else
        s << v;
}

template <class T>
void Read(std::istream &s, T &v)
{
    if constexpr (IsStringLike<T>::value)
        ReadLine(s, static_cast<tString &>(v));
    else if constexpr (std::is_same<T, std::string>::value)
        ReadLine(s, v);
    else if constexpr (std::is_same<T, bool>::value)
    {
        int i = 0;
        s >> i;
        if (s)
            v = (i != 0);
    }
    else if constexpr (IsCharType<T>)
    {
        int i = 0;
        s >> i;
        if (s)
            v = static_cast<T>(i);
    }
    else if constexpr (HasRead<T>::value)
        v.Read(s);
    else if constexpr (std::is_arithmetic<T>::value)
    {
        // a number that does not fit would otherwise be taken as the
        // type's limit: a value that cannot be read is not taken at all
        T read{};
        s >> read;
        if (s)
            v = read;
    }
    else
        s >> v;
}
} // namespace tRecorderDetail

// One section being written.
class tRecordingBlockBase
{
public:
    tRecordingBlockBase();
    ~tRecordingBlockBase(); // flushes the recording

    // Attach to the given (or current) recording and write the section start.
    bool Initialize(char const *section, tRecording *recording);
    bool Initialize(char const *section);

    std::ostream &GetRecordingStream() const;
    static tRecording *GetArchive() { return tRecording::Current(); }

    // Writes a line feed; the next value follows without its blank.
    void Separator();

protected:
    // Writes the blank in front of a value when one is due; false when the
    // block is not attached.
    bool BeginValue();

    bool separate_;
    tRecording *recording_;

private:
    tRecordingBlockBase(tRecordingBlockBase const &) = delete;
    tRecordingBlockBase &operator=(tRecordingBlockBase const &) = delete;
};

class tRecordingBlock : public tRecordingBlockBase
{
public:
    template <class T>
    tRecordingBlock &operator<<(T const &value)
    {
        if (BeginValue())
            tRecorderDetail::Write(GetRecordingStream(), value);
        return *this;
    }
    tRecordingBlock &operator<<(char const *text);
    tRecordingBlock &operator<<(tLineString const &line);
};

// One section being read.
class tPlaybackBlockBase
{
public:
    tPlaybackBlockBase();
    ~tPlaybackBlockBase(); // advances the playback when attached

    // With skip: advance (discarding the rest of each line) until the next
    // section is section or "EOF", and report true. Without skip: attach
    // when the next section is section. False when no playback runs.
    bool Initialize(char const *section, tPlayback *playback, bool skip);
    bool Initialize(char const *section, bool skip = false);

    std::istream &GetPlaybackStream() const;
    static tPlayback *GetArchive() { return tPlayback::Current(); }

    void Separator() {} // nothing to do on the reading side

protected:
    tPlayback *playback_;

private:
    tPlaybackBlockBase(tPlaybackBlockBase const &) = delete;
    tPlaybackBlockBase &operator=(tPlaybackBlockBase const &) = delete;
};

class tPlaybackBlock : public tPlaybackBlockBase
{
public:
    template <class T>
    tPlaybackBlock &operator>>(T &value)
    {
        if (playback_)
            tRecorderDetail::Read(GetPlaybackStream(), value);
        return *this;
    }
    tPlaybackBlock &operator>>(tLineString const &line);
};

// The static entry points.
class tRecorder : public tRecorderBase
{
public:
    // Empty marker sections.
    static bool Record(char const *section);          // written when recording
    static bool Playback(char const *section);        // consumed when next
    static bool PlaybackStrict(char const *section);  // as Playback; a mismatch desyncs

    // One value in a section of its own.
    template <class T>
    static bool Record(char const *section, T const &value);
    template <class T>
    static bool Playback(char const *section, T &value);
    template <class T>
    static bool PlaybackStrict(char const *section, T &value);

    static bool DesyncedPlayback();
    static bool ProbablyDesyncedPlayback();
    static void ActivateProbablyDesyncedPlayback();
    static void ActivateDesyncedPlayback();
};

// One-shot operations: open a block, move one value, close it.
template <class Block>
struct tRecorderTemplate1;

template <>
struct tRecorderTemplate1<tRecordingBlock>
{
    static bool Archive(bool strict, char const *section);
};

template <>
struct tRecorderTemplate1<tPlaybackBlock>
{
    static bool Archive(bool strict, char const *section);
};

template <class Block, class T>
struct tRecorderTemplate2;

template <class T>
struct tRecorderTemplate2<tRecordingBlock, T>
{
    typedef std::remove_cv_t<std::remove_reference_t<T>> Value;
    static bool Archive(bool /*strict*/, char const *section, Value const &value)
    {
        tRecordingBlock block;
        if (!block.Initialize(section))
            return false;
        block << value;
        return true;
    }
};

template <class T>
struct tRecorderTemplate2<tPlaybackBlock, T>
{
    typedef std::remove_reference_t<T> Value;
    static bool Archive(bool strict, char const *section, Value &value)
    {
        tPlaybackBlock block;
        if (block.Initialize(section))
        {
            block >> value;
            return true;
        }
        if (strict && tPlaybackBlock::GetArchive())
            tRecorder::ActivateDesyncedPlayback();
        return false;
    }
};

template <class T>
bool tRecorder::Record(char const *section, T const &value)
{
    return tRecorderTemplate2<tRecordingBlock, T>::Archive(false, section, value);
}

template <class T>
bool tRecorder::Playback(char const *section, T &value)
{
    return tRecorderTemplate2<tPlaybackBlock, T>::Archive(false, section, value);
}

template <class T>
bool tRecorder::PlaybackStrict(char const *section, T &value)
{
    return tRecorderTemplate2<tPlaybackBlock, T>::Archive(true, section, value);
}

// Debug synchronisation values: written at a chosen debug level; during a
// playback the recorded value replaces the live one.
class tRecorderSyncBase
{
public:
    // Both give the level fixed for the run at first use: "RECORDING_DEBUGLEVEL",
    // or the playback's "DEBUGLEVEL" section; a recording gets that section.
    static int GetDebugLevelPlayback();
    static int GetDebugLevelRecording();

protected:
    // A synchronisation value was due in the playback and is missing.
    static void ReportDifference(char const *section);
};

template <class T>
class tRecorderSync : public tRecorderSyncBase
{
public:
    static void Archive(char const *section, int level, T &value)
    {
        if (GetDebugLevelPlayback() >= level)
        {
            tPlaybackBlock block;
            if (block.Initialize(section))
                block >> value;
            else if (tPlaybackBlock::GetArchive())
                ReportDifference(section);
        }
        if (GetDebugLevelRecording() >= level)
        {
            tRecordingBlock block;
            if (block.Initialize(section))
                block << value;
        }
    }
};

// A text file read line by line through the recorder, so that a recording
// carries its contents ("FILE_OPEN", "FILE_READ").
class tTextFileRecorder
{
public:
    tTextFileRecorder();
    tTextFileRecorder(tPath const &path, char const *fileName);
    ~tTextFileRecorder();

    bool Open(tPath const &path, char const *fileName);
    tString GetLine();
    bool EndOfFile() const { return eof_; }

private:
    tTextFileRecorder(tTextFileRecorder const &) = delete;
    tTextFileRecorder &operator=(tTextFileRecorder const &) = delete;

    std::ifstream *stream_;
    bool eof_;
};

// "STOP_RECORDING"
void st_StopRecording();

// Test seams: forget the process-wide flags and the fixed debug level.
void st_ResetRecorderStateForTests();

#endif
