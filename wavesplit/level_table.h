#pragma once

// A measured level for recordings without digital silence (tape and record transfers):
// one pass over the audio data gives the recording's noise floor, the level it suggests
// for silence, and a level table of a fixed number of columns from which the tracks any
// other level would give can be worked out without reading the file again.
//
// The noise floor is the level that the quietest stretches of at least the silence
// length stay under: the lowest peak over every stretch of that length (in whole scan
// blocks). A stretch of digital zero counts only between two sounds, so a transfer padded
// with zeros at its start or end is still measured by its gaps. The suggested level lies
// a few dB above the floor, far enough below any passage 15 dB above the floor that such
// a passage never counts as silence.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wavesplit/sample_format.h"
#include "wavesplit/wave_header.h"

namespace varnolt::wavesplit {

// Columns of a level table: enough for a picture and for track estimates of a long side.
inline constexpr std::size_t kLevelColumns = 2048;
// The suggested level is the floor plus this margin, rounded up to a whole dB.
inline constexpr double kLevelMarginDb = 6.0;
// A floor is a floor only this far below the recording's loudest sample; otherwise the
// quietest stretch is part of the music and no level is suggested.
inline constexpr double kFloorBelowPeakDb = 20.0;

struct LevelTable {
  SampleEncoding Encoding = SampleEncoding::SignedInt16;
  std::uint16_t BlockAlign = 0;
  std::uint32_t ByteRate = 0;
  std::uint64_t DataBytes = 0;  // the audio data measured
  std::int64_t SilenceSeconds = 0;
  // The loudest sample magnitude in each column; the columns split DataBytes evenly.
  std::vector<std::uint32_t> Columns;
  std::uint32_t Peak = 0;  // the loudest sample of the whole recording
  // The quietest stretch of the silence length, as a sample magnitude; empty when the
  // data is shorter than the silence length.
  std::optional<std::uint32_t> FloorPeak;

  double Seconds() const;
  double ColumnSeconds() const;
  // A magnitude in dB relative to full scale (-infinity for 0).
  double Decibels(std::uint32_t magnitude) const;
  // The largest magnitude that counts as quiet at levelDb, as a run with that threshold
  // measures it.
  std::uint32_t QuietLimit(double levelDb) const;
};

struct LevelMeasurement {
  std::optional<LevelTable> Table;
  // Why there is no table: the input cannot be opened or read, is no RIFF/WAVE file or has
  // no level to measure. A run with a threshold says the same in its own words.
  std::string Refusal;
};

// Reads the input's audio data once, in large reads, holding one read buffer and one
// silence length of block peaks however long the data. A raised stop flag ends the
// reading early, without a table.
LevelMeasurement MeasureLevels(const std::string& inputPath, std::int64_t silenceSeconds,
                               const std::atomic<bool>* stop = nullptr);
LevelMeasurement MeasureLevels(ByteSource& input, std::int64_t silenceSeconds,
                               const std::atomic<bool>* stop = nullptr,
                               std::size_t columns = kLevelColumns);

struct LevelChoice {
  bool Found = false;       // a quiet stretch well below the recording's loudest sample
  double LevelDb = 0;       // whole dB, when found
  double FloorDb = 0;       // -infinity for digital zero; when not found, the quietest stretch
  bool HasStretch = false;  // the data is at least one silence length long
};

// The level a measured recording suggests for silence.
LevelChoice ChooseLevel(const LevelTable& table);

// A number with that many decimals, as printf's "%.*f" writes it: "-50.0".
std::string DecimalText(double value, int decimals);
// A level in dB with one decimal and its unit, "-50.0 dBFS"; "digital zero" for a level of
// -infinity (no sample but zero).
std::string LevelText(double decibels, const char* unit);

struct EstimatedTrack {
  double StartSeconds = 0;
  double LengthSeconds = 0;
};

// The tracks an analysis at levelDb would list, estimated from the table's columns: a
// run of quiet columns is a silence when it lasts the silence length (its partly quiet
// neighbours counted as one column), and the stretches between silences are kept as a
// run keeps them.
std::vector<EstimatedTrack> TracksAtLevel(const LevelTable& table, double levelDb,
                                          std::int64_t minTrackSeconds);

}  // namespace varnolt::wavesplit
