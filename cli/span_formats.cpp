/*
 * SpanListWriter acts as a span sink. InputRead stores the input description; SpanClosed counts
 * each span and appends each kept one to text_ in the chosen format; Finish wraps text_ in that
 * format's header or envelope. InputRead must come before the spans, because cue records take
 * their INDEX times from the stored byte rate as each span is recorded. SetMeasuredLevel must come
 * before Finish for json to carry the measured level.
 */
#include "cli/span_formats.h"

#include <cstdio>
#include <utility>

#include "platform/path.h"

namespace varnolt::cli {
namespace {

// CD frames per second: the unit of a cue sheet's times.
constexpr std::uint64_t kCueFramesPerSecond = 75;
constexpr std::uint64_t kSecondsPerMinute = 60;
// Track numbers in a cue sheet have two digits.
constexpr std::int64_t kMaxCueTracks = 99;

constexpr char kTsvHeader[] =
    "number\tname\tstart_frame\tend_frame\tstart_seconds\tend_seconds\tlength_seconds\n";

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// Pads only values below 10; 100 minutes stays "100".
std::string TwoDigits(std::uint64_t value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

// A name for one field of a line-based format: tabs and line breaks would end the field.
std::string OneField(std::string_view name, char quote) {
  // Control characters, including tab, CR and LF, and DEL become spaces, and the quote character
  // becomes an apostrophe, so a name cannot end its field or its quoted string.
  std::string field(name);
  for (char& c : field) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = ' ';
    } else if (c == quote) {
      c = '\'';
    }
  }
  return field;
}

// Length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  // The caller must pass a non-empty text. Leads from 0x80 to 0xC1 (continuation bytes and
  // overlong two-byte forms) and leads from 0xF5 up give 0.
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
  if (length == 0 || length > text.size()) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  // For a one-byte sequence, 1 % length is 0, so this reads the lead itself rather than past a
  // one-byte text. For example, E0 80 80 (overlong), ED A0 80 (a surrogate) and F4 90 80 80 are
  // refused.
  const auto second = static_cast<unsigned char>(text[1 % length]);
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
    return 0;
  }
  return length;
}

// A JSON string. File names need not be UTF-8; a byte that is not part of a well-formed
// sequence becomes U+FFFD, so the document always parses.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const char c = text[0];
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out + "\"";
}

}  // namespace

std::optional<ListFormat> ParseListFormat(std::string_view name) {
  if (name == "text") {
    return ListFormat::Text;
  }
  if (name == "tsv") {
    return ListFormat::Tsv;
  }
  if (name == "json") {
    return ListFormat::Json;
  }
  if (name == "cue") {
    return ListFormat::Cue;
  }
  return std::nullopt;
}

std::string CueTime(std::uint64_t byte, std::uint32_t byteRate) {
  // With 176400 bytes a second, byte 10848600 is 61.5 s: 4612 frames, 61 s, giving "01:01:37". A
  // byte rate of 0 gives "00:00:00".
  const std::uint64_t frames = byteRate == 0 ? 0 : byte * kCueFramesPerSecond / byteRate;
  const std::uint64_t seconds = frames / kCueFramesPerSecond;
  return TwoDigits(seconds / kSecondsPerMinute) + ":" + TwoDigits(seconds % kSecondsPerMinute) +
         ":" + TwoDigits(frames % kCueFramesPerSecond);
}

std::optional<SpanFormat> SpanFormatOf(ListFormat format) {
  switch (format) {
    case ListFormat::Text:
      return std::nullopt;
    case ListFormat::Tsv:
      return SpanFormat::Tsv;
    case ListFormat::Json:
      return SpanFormat::Json;
    case ListFormat::Cue:
      return SpanFormat::Cue;
  }
  // Reached only for a value outside the enumerators.
  return std::nullopt;
}

SpanListWriter::SpanListWriter(SpanFormat format, std::string albumTitle)
    : format_(format), albumTitle_(std::move(albumTitle)) {}

void SpanListWriter::SetMeasuredLevel(std::optional<double> levelDb,
                                      std::optional<double> floorDb) {
  const auto decibels = [](std::optional<double> value) {
    if (!value) {
      return std::string("null");
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *value);
    return std::string(text);
  };
  // The member text ends in ",\n" so that Finish can place it between input and tracks; it stays
  // empty when this is never called.
  measuredLevel_ = "  \"measured_level\": {\"silence_db\": " + decibels(levelDb) +
                   ", \"floor_db\": " + decibels(floorDb) + "},\n";
}

void SpanListWriter::InputRead(const wavesplit::InputDescription& input) {
  input_ = input;
}

void SpanListWriter::SpanClosed(const wavesplit::TrackSpanRecord& span) {
  // Discarded spans are only counted, for the json counts.
  if (!span.Kept) {
    ++discarded_;
    return;
  }
  ++kept_;
  Record(span);
}

void SpanListWriter::Record(const wavesplit::TrackSpanRecord& span) {
  switch (format_) {
    case SpanFormat::Tsv:
      text_ += std::to_string(span.Number) + "\t" + OneField(span.Name, '\t') + "\t" +
               std::to_string(span.StartFrame) + "\t" + std::to_string(span.EndFrame) + "\t" +
               Seconds(span.StartSeconds) + "\t" + Seconds(span.EndSeconds) + "\t" +
               Seconds(span.EndSeconds - span.StartSeconds) + "\n";
      break;
    case SpanFormat::Json:
      // kept_ has already been raised for this span, so the first record has no leading comma.
      text_ += std::string(kept_ > 1 ? ",\n" : "\n") +
               "    {\"number\": " + std::to_string(span.Number) +
               ", \"name\": " + JsonString(span.Name) +
               ", \"start_frame\": " + std::to_string(span.StartFrame) +
               ", \"end_frame\": " + std::to_string(span.EndFrame) +
               ", \"start_seconds\": " + Seconds(span.StartSeconds) +
               ", \"end_seconds\": " + Seconds(span.EndSeconds) +
               ", \"length_frames\": " + std::to_string(span.EndFrame - span.StartFrame) +
               ", \"length_seconds\": " + Seconds(span.EndSeconds - span.StartSeconds) + "}";
      break;
    case SpanFormat::Cue:
      text_ += "  TRACK " + TwoDigits(static_cast<std::uint64_t>(span.Number)) + " AUDIO\n" +
               "    TITLE \"" + OneField(span.Name, '"') + "\"\n" + "    INDEX 01 " +
               CueTime(span.StartByte, input_.ByteRate) + "\n";
      break;
  }
}

// With no kept tracks, json writes "[]". The cue check runs here because the track count is known
// only once the run is over; a refusal comes with empty text.
SpanListWriter::Output SpanListWriter::Finish() {
  switch (format_) {
    case SpanFormat::Tsv:
      return {kTsvHeader + text_, {}};
    case SpanFormat::Json:
      return {"{\n  \"input\": {\"path\": " + JsonString(input_.Path) +
                  ", \"sample_rate\": " + std::to_string(input_.SampleRate) +
                  ", \"channels\": " + std::to_string(input_.Channels) +
                  ", \"bits_per_sample\": " + std::to_string(input_.BitsPerSample) +
                  ", \"block_align\": " + std::to_string(input_.BlockAlign) +
                  ", \"byte_rate\": " + std::to_string(input_.ByteRate) +
                  ", \"data_bytes\": " + std::to_string(input_.DataBytes) + "},\n" +
                  measuredLevel_ + "  \"tracks\": [" + text_ + (kept_ > 0 ? "\n  " : "") +
                  "],\n  \"counts\": {\"tracks\": " + std::to_string(kept_) +
                  ", \"discarded\": " + std::to_string(discarded_) + "}\n}\n",
              {}};
    case SpanFormat::Cue:
      if (kept_ > kMaxCueTracks) {
        return {
            {},
            "a cue sheet holds at most 99 tracks; this analysis found " + std::to_string(kept_)};
      }
      // The cue FILE line gives only the input's file name, without its folder.
      return {"TITLE \"" + OneField(albumTitle_, '"') + "\"\nFILE \"" +
                  OneField(platform::FileNameOf(input_.Path), '"') + "\" WAVE\n" + text_,
              {}};
  }
  return {};
}

}  // namespace varnolt::cli
