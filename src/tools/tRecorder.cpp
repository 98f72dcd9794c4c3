#include "tRecorder.h"

#include <limits> // before tConfiguration.h, which uses it early

#include "tCommandLine.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tError.h"
#include "tString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>

namespace
{
// process-wide flags; they only ever go from false to true in a run
bool st_desyncedPlayback = false;
bool st_probablyDesyncedPlayback = false;
bool st_endSeen = false;

// "RECORDING_DEBUGLEVEL"
int st_recordingDebugLevel = 0;
int st_fixedDebugLevel = 0;
bool st_debugLevelFixed = false;

// a single recorded line value never grows past this; the rest of such a
// line is skipped so that the next value is still found after it
const int maxLineValue = 1 << 22;

// longest section name taken from a playback
const int maxSectionName = 64;

void st_ConsolePrint(char const *text)
{
    con << text;
}

// streams handed out by blocks that are not attached: they swallow writes
// and fail every read
std::ostream &st_NullOut()
{
    static std::ostream out(nullptr);
    return out;
}

std::istream &st_NullIn()
{
    static std::istream in(nullptr);
    return in;
}
} // namespace

// ---------------------------------------------------------------- base

bool tRecorderBase::IsRecording() { return tRecording::Current() != nullptr; }
bool tRecorderBase::IsPlayingBack() { return tPlayback::Current() != nullptr; }
bool tRecorderBase::IsRunning() { return IsRecording() || IsPlayingBack(); }

void tRecorderBase::StopRecording()
{
    if (tRecording::Current())
        tRecording::Current()->Stop();
}

// ---------------------------------------------------------------- recording

tRecording *tRecording::currentRecording_ = nullptr;

tRecording::tRecording()
{
    std::cout << "Recording!\n" << std::flush;
    currentRecording_ = this;
}

tRecording::~tRecording()
{
    if (currentRecording_ == this)
        currentRecording_ = nullptr;
}

void tRecording::BeginSection(char const *name)
{
    std::ostream &s = GetStream();
    s << "\n" << name;
}

void tRecording::Stop()
{
    if (currentRecording_ == this)
        currentRecording_ = nullptr;
}

// ---------------------------------------------------------------- playback

tPlayback *tPlayback::currentPlayback_ = nullptr;

tPlayback::tPlayback()
{
    currentPlayback_ = this;
}

tPlayback::~tPlayback()
{
    if (currentPlayback_ == this)
        currentPlayback_ = nullptr;
}

tString tPlayback::GetNextSection() const
{
    return tString(nextSection_.c_str());
}

void tPlayback::AdvanceSection(bool skipRest)
{
    std::istream &s = GetStream();
    if (skipRest)
        s.ignore(std::numeric_limits<std::streamsize>::max(), '\n');

    nextSection_.clear();
    s >> std::ws >> std::setw(maxSectionName) >> nextSection_ >> std::ws;

    if (nextSection_ == "END")
    {
        st_endSeen = true;
        if (s.good())
            return;
    }
    else if (s.good())
        return;

    // end of the input (or an unreadable file): the run goes on live
    if (!st_endSeen)
        st_ConsolePrint("Recording ends abruptly here, prepare for a crash!\n");
    nextSection_ = "EOF";
    if (currentPlayback_ == this)
        currentPlayback_ = nullptr;
}

// ---------------------------------------------------------------- file recorders

template <>
tRecorderImp<tRecording, std::ofstream>::tRecorderImp(char const *fileName)
    : stream_(fileName, std::ios::out | std::ios::trunc)
{
    stream_.precision(10);
}

template <>
tRecorderImp<tPlayback, std::ifstream>::tRecorderImp(char const *fileName)
    : stream_(fileName, std::ios::in)
{
    stream_.precision(10);
}

// ---------------------------------------------------------------- line values

namespace tRecorderDetail
{
void WriteLine(std::ostream &s, char const *text, int len)
{
    s << 'L';
    for (int i = 0; i < len; ++i)
    {
        char c = text[i];
        switch (c)
        {
        case '\0':
            break; // embedded zeros are left out
        case '\\':
            s << "\\\\";
            break;
        case '\n':
            s << "\\n";
            break;
        case '\r':
            // escaped too: a raw one would end the value early when it is
            // read back and put playback out of step
            s << "\\r";
            break;
        default:
            s << c;
        }
    }
    s << '\n';
}

void WriteLine(std::ostream &s, tString const &text)
{
    WriteLine(s, text.Len() > 0 ? static_cast<char const *>(text) : "", text.VisibleLen());
}

bool ReadLine(std::istream &s, std::string &text)
{
    // skip white space, take the "L" that marks the start of the value
    s >> std::ws;
    s.get();
    if (!s)
        return false;

    // blanks and tabs right after it are skipped, as the line reader does
    while (s.peek() == ' ' || s.peek() == '\t')
        s.get();

    std::string raw;
    int c;
    while ((c = s.get()) != std::char_traits<char>::eof())
    {
        if (c == '\n' || c == '\r')
            break;
        if (static_cast<int>(raw.size()) < maxLineValue)
            raw += static_cast<char>(c);
    }
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
    {
        char ch = raw[i];
        if (ch == '\\' && i + 1 < raw.size())
        {
            char next = raw[i + 1];
            if (next == 'n')
            {
                out += '\n';
                ++i;
                continue;
            }
            if (next == 'r')
            {
                out += '\r';
                ++i;
                continue;
            }
            if (next == '\\')
            {
                out += '\\';
                ++i;
                continue;
            }
        }
        out += ch;
    }
    text.swap(out);
    return true;
}

bool ReadLine(std::istream &s, tString &text)
{
    std::string value;
    if (!ReadLine(s, value))
        return false;
    text = value.c_str();
    return true;
}
} // namespace tRecorderDetail

// ---------------------------------------------------------------- recording blocks

tRecordingBlockBase::tRecordingBlockBase() : separate_(true), recording_(nullptr) {}

tRecordingBlockBase::~tRecordingBlockBase()
{
    // every section reaches the file when it is complete, so that a
    // recording survives a crash up to its last section
    if (recording_)
        recording_->GetStream().flush();
}

bool tRecordingBlockBase::Initialize(char const *section, tRecording *recording)
{
    recording_ = recording;
    separate_ = true;
    if (!recording_)
        return false;
    recording_->GetStream().precision(10);
    recording_->BeginSection(section);
    return true;
}

bool tRecordingBlockBase::Initialize(char const *section)
{
    return Initialize(section, tRecording::Current());
}

std::ostream &tRecordingBlockBase::GetRecordingStream() const
{
    return recording_ ? recording_->GetStream() : st_NullOut();
}

void tRecordingBlockBase::Separator()
{
    if (!recording_)
        return;
    GetRecordingStream() << "\n";
    separate_ = false;
}

bool tRecordingBlockBase::BeginValue()
{
    if (!recording_)
        return false;
    if (separate_)
        GetRecordingStream() << ' ';
    separate_ = true;
    return true;
}

tRecordingBlock &tRecordingBlock::operator<<(char const *text)
{
    if (BeginValue())
    {
        if (!text)
            text = "";
        tRecorderDetail::WriteLine(GetRecordingStream(), text, static_cast<int>(std::strlen(text)));
    }
    return *this;
}

tRecordingBlock &tRecordingBlock::operator<<(tLineString const &line)
{
    return *this << static_cast<tString const &>(line.str);
}

// ---------------------------------------------------------------- playback blocks

tPlaybackBlockBase::tPlaybackBlockBase() : playback_(nullptr) {}

tPlaybackBlockBase::~tPlaybackBlockBase()
{
    if (playback_)
        playback_->AdvanceSection(false);
}

bool tPlaybackBlockBase::Initialize(char const *section, tPlayback *playback, bool skip)
{
    playback_ = nullptr;
    if (!playback)
        return false;

    if (skip)
    {
        while (!playback->NextSectionIs(section) && !playback->NextSectionIs("EOF"))
            playback->AdvanceSection(true);
        // at the end of the recording there is nothing left to read
        if (!playback->NextSectionIs("EOF"))
            playback_ = playback;
        return true;
    }

    if (playback->NextSectionIs(section))
    {
        playback_ = playback;
        return true;
    }
    return false;
}

bool tPlaybackBlockBase::Initialize(char const *section, bool skip)
{
    return Initialize(section, tPlayback::Current(), skip);
}

std::istream &tPlaybackBlockBase::GetPlaybackStream() const
{
    return playback_ ? playback_->GetStream() : st_NullIn();
}

tPlaybackBlock &tPlaybackBlock::operator>>(tLineString const &line)
{
    return *this >> line.str;
}

// ---------------------------------------------------------------- markers

bool tRecorderTemplate1<tRecordingBlock>::Archive(bool, char const *section)
{
    tRecordingBlock block;
    return block.Initialize(section);
}

bool tRecorderTemplate1<tPlaybackBlock>::Archive(bool strict, char const *section)
{
    {
        tPlaybackBlock block;
        if (block.Initialize(section))
            return true;
    }
    if (strict && tPlaybackBlock::GetArchive())
        tRecorder::ActivateDesyncedPlayback();
    return false;
}

bool tRecorder::Record(char const *section)
{
    return tRecorderTemplate1<tRecordingBlock>::Archive(false, section);
}

bool tRecorder::Playback(char const *section)
{
    return tRecorderTemplate1<tPlaybackBlock>::Archive(false, section);
}

bool tRecorder::PlaybackStrict(char const *section)
{
    return tRecorderTemplate1<tPlaybackBlock>::Archive(true, section);
}

bool tRecorder::DesyncedPlayback() { return st_desyncedPlayback; }
bool tRecorder::ProbablyDesyncedPlayback() { return st_probablyDesyncedPlayback; }
void tRecorder::ActivateProbablyDesyncedPlayback() { st_probablyDesyncedPlayback = true; }

void tRecorder::ActivateDesyncedPlayback()
{
    if (st_desyncedPlayback)
        return;
    if (!st_probablyDesyncedPlayback)
        tERR_WARN("Playback no longer in sync.");

    // a recording made from this playback carries the marker; a playback
    // that reaches a recorded marker consumes it
    Record("DESYNC_DETECTED");
    Playback("DESYNC_DETECTED");

    st_desyncedPlayback = true;
}

// ---------------------------------------------------------------- debug sync

namespace
{
int st_DebugLevel()
{
    if (!st_debugLevelFixed)
    {
        st_debugLevelFixed = true;
        st_fixedDebugLevel = st_recordingDebugLevel;
        tRecorder::Playback("DEBUGLEVEL", st_fixedDebugLevel);
        tRecorder::Record("DEBUGLEVEL", st_fixedDebugLevel);
    }
    return st_fixedDebugLevel;
}
} // namespace

int tRecorderSyncBase::GetDebugLevelPlayback() { return st_DebugLevel(); }
int tRecorderSyncBase::GetDebugLevelRecording() { return st_DebugLevel(); }

void tRecorderSyncBase::ReportDifference(char const *section)
{
    tRecorder::ActivateDesyncedPlayback();
    std::cout << "Syncing difference found: expected " << section << ".\n" << std::flush;
    st_Breakpoint();
}

// ---------------------------------------------------------------- text files

tTextFileRecorder::tTextFileRecorder() : stream_(nullptr), eof_(true) {}

tTextFileRecorder::tTextFileRecorder(tPath const &path, char const *fileName)
    : stream_(nullptr), eof_(true)
{
    Open(path, fileName);
}

tTextFileRecorder::~tTextFileRecorder()
{
    delete stream_;
}

bool tTextFileRecorder::Open(tPath const &path, char const *fileName)
{
    bool opened = false;
    delete stream_;
    stream_ = nullptr;
    eof_ = true;

    bool fromPlayback = false;
    {
        tPlaybackBlock block;
        if (block.Initialize("FILE_OPEN"))
        {
            block >> opened >> eof_;
            fromPlayback = true;
        }
    }

    if (!fromPlayback)
    {
        // not in the playback: open the real file
        stream_ = new std::ifstream;
        opened = path.Open(*stream_, fileName);
        eof_ = !opened || !stream_->good();
    }

    tRecordingBlock block;
    if (block.Initialize("FILE_OPEN"))
        block << opened << eof_;
    return opened;
}

tString tTextFileRecorder::GetLine()
{
    tString line;
    bool fromPlayback = false;
    {
        tPlaybackBlock block;
        if (block.Initialize("FILE_READ"))
        {
            block >> line >> eof_;
            fromPlayback = true;
        }
    }

    if (!fromPlayback)
    {
        if (stream_ && stream_->good())
        {
            line.ReadLine(*stream_, false);
            *stream_ >> std::ws; // empty lines are passed over
            eof_ = !stream_->good();
        }
        else
        {
            // nothing to read (the playback held the file but not its lines)
            line = "";
            eof_ = true;
        }
    }

    tRecordingBlock block;
    if (block.Initialize("FILE_READ"))
        block << line << eof_;
    return line;
}

// ---------------------------------------------------------------- commands

void st_StopRecording()
{
    tRecorderBase::StopRecording();
}

void st_ResetRecorderStateForTests()
{
    st_desyncedPlayback = false;
    st_probablyDesyncedPlayback = false;
    st_endSeen = false;
    st_debugLevelFixed = false;
    st_fixedDebugLevel = 0;
}

namespace
{
tSettingItem<int> st_recordingDebugLevelConf("RECORDING_DEBUGLEVEL", st_recordingDebugLevel);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const st_guardedRecorderConf{&st_recordingDebugLevelConf};
tConfItemFunc st_stopRecordingConf("STOP_RECORDING", [](std::istream &) { st_StopRecording(); });
} // namespace

// ---------------------------------------------------------------- command line

namespace
{
// Creates the recording file owner-only: a recording can hold password
// hashes and salts. Reports and returns false when it cannot be created.
bool st_CreateRecordingFile(char const *fileName)
{
    int fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        std::ostringstream text;
        text << "Could not create the debug recording \"" << fileName << "\": " << std::strerror(errno)
             << ". No recording is made.";
        st_PresentError("Error", text.str().c_str());
        return false;
    }
    // an existing file keeps its old mode through O_TRUNC
    if (::fchmod(fd, 0600) != 0)
    {
        // not fatal: the file was created; its mode is the owner's affair
    }
    ::close(fd);
    return true;
}

void st_StartRecording(char const *fileName)
{
    static bool tried = false;
    static std::unique_ptr<tFileRecording> recording;
    if (tried)
        return;
    tried = true;
    if (st_CreateRecordingFile(fileName))
        recording.reset(new tFileRecording(fileName));
}

void st_StartPlayback(std::unique_ptr<tFilePlayback> &playback, char const *fileName)
{
    if (playback)
        return;
    playback.reset(new tFilePlayback(fileName));
    playback->AdvanceSection();
}

class tRecordingCommandLineAnalyzer : public tCommandLineAnalyzer
{
public:
    // the recording options head the program's own part of the chain (and of
    // the "-h" text), whatever order the files' globals are constructed in
    tRecordingCommandLineAnalyzer()
        : tCommandLineAnalyzer(tCommandLineRankRecording)
    {
    }

    bool DoAnalyze(tCommandLineParser &parser, int pass) override
    {
        if (pass == 0)
        {
            tString name;
            if (parser.GetOption(name, "--record"))
            {
                st_StartRecording(name);
                return true;
            }
            if (parser.GetOption(name, "--playback"))
            {
                static std::unique_ptr<tFilePlayback> playback;
                st_StartPlayback(playback, name);
                return true;
            }
            return false;
        }
        if (pass == 1 && !parser.End() &&
            tDirectories::FileMatchesWildcard(parser.Current(), "*.vxrec", true))
        {
            static std::unique_ptr<tFilePlayback> playback;
            st_StartPlayback(playback, parser.Current());
            parser.Advance();
            return true;
        }
        return false;
    }

    void DoHelp(std::ostream &s) override
    {
        s << "--record <filename>          : creates a DEBUG recording while running\n";
        s << "--playback <filename>        : plays back a DEBUG recording\n";
        s << "<filename.vxrec>             : short form, plays back a DEBUG recording, recording must end "
             "in .vxrec\n";
    }
};

tRecordingCommandLineAnalyzer st_recordingAnalyzer;
} // namespace
