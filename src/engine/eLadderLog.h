#ifndef VX_ELADDERLOG_H
#define VX_ELADDERLOG_H

// The ladder log: one line per game event in "ladderlog.txt" in the var
// directory. Every line written is also handed, with its newline, to the
// running external scripts, in the order written.

class tOutput;

// Writes one ladder-log event (nothing on a client or during a playback).
// The line is the optional time stamp ("LADDERLOG_DECORATE_TIMESTAMP"), the
// resolved text and a newline. When the file cannot be opened the scripts
// receive nothing either.
void se_SaveToLadderLog(tOutput const &line);

// The start-up "ENCODING" line, switched by "LADDERLOG_WRITE_ENCODING"
// (created at the first call, on by default).
void se_WriteLadderLogEncoding();

// "LADDERLOG_DECORATE_TIMESTAMP"
extern bool se_ladderlogDecorateTS;

#endif
