#pragma once

// The texts a run derives from names: track file names, the base title of the track list,
// list lines and durations.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolt::wavesplit {

// The number with at least two digits: 01, 02, …, 99, 100.
std::string TwoDigitNumber(std::int64_t number);

// A track's length for its list line: "4.05" (minutes.seconds) or "1.02.05" past an hour.
// A full stop, never a colon, so that the text can stand in a file name.
std::string FormatDuration(std::int64_t milliseconds);

// The input's file name after its last "/" or "\", cut before its first "-" or ".", with
// leading and trailing spaces removed: ".../Live at Home-side A.wav" gives "Live at Home".
std::string BaseTitle(std::string_view inputPath);

// "03  Live at Home - Track [4.07]" followed by CR LF.
std::string TrackListLine(std::int64_t trackNumber, std::string_view baseTitle,
                          std::int64_t milliseconds);

// A track's title: the line `number` of the names text (CR LF separated, counted from 1)
// trimmed of spaces, or the two-digit number when that is empty.
std::string TrackTitle(std::string_view namesText, std::int64_t number);

// A track's file name as the user wrote it: the line `number` of the names text (CR LF
// separated, counted from 1), trimmed of spaces, or the two-digit number when that is
// empty; ".wav" appended unless it already ends in ".wav" in any case.
std::string TrackFileTitle(std::string_view namesText, std::int64_t number);

// True for a name that is a path of its own: one that begins with "/". Every other name,
// also one with folders in it ("Live/Encore"), lies below the output folder.
bool IsAbsoluteTrackName(std::string_view name);

// The path of a track file: its TrackFileTitle, below outputFolder unless it is absolute.
std::string TrackFileName(std::string_view namesText, std::string_view outputFolder,
                          std::int64_t number);

}  // namespace varnolt::wavesplit
