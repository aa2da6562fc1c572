/*
 * Explains, after a run kept no track, why that happened, and lets the user try a silence level
 * measured from the recording. RunFindings collects counts from the run's closed spans.
 * LevelSurvey runs the engine's measurement on a low-priority QThread and hands the result to a
 * callback on the window's thread. NoTrackReason and NoLevelReason turn the findings and the
 * measurement into sentences. ShowLevelOffer puts the measured level in an edit field; each change
 * of the field is read again by ReadLevel, which recomputes the tracks and redraws OfferPicture's
 * shapes and the count line.
 */
#include "app/level_offer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "varnolt/product.h"
#include "wavesplit/wave_format.h"

namespace varnolt::app {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::PictureShape;
using platform::ShapeKind;

constexpr char kAcceptCaption[] = "&Analyze with this level";
constexpr char kLevelCaption[] = "Silence &level (dB):";
// Shown in place of the count whenever the field does not read as a level.
constexpr char kLevelRangeText[] = "Enter a whole number of dB from -200 to 0.";

constexpr std::uint32_t kPopupDialog =
    platform::kDialogSystemMenu | platform::kDialogModalFrame | platform::kDialogCentered;

// Bars of the level picture, at most: the table's columns are merged into these.
constexpr std::size_t kPictureBars = 512;
// The picture's dB scale runs from 0 down to a multiple of this below floor and level.
constexpr double kScaleStepDb = 12.0;
// The scale reaches at least this far down, even when the floor and the level are both louder.
constexpr double kLowestScaleDb = -60.0;

// Where the floor and level lines are labelled, as fractions of the picture.
constexpr double kLabelX = 0.82;
// Labels span x from 0.82 to 0.99 of the width, each on a patch kLabelHeight tall.
constexpr double kLabelWidth = 0.17;
constexpr double kLabelHeight = 0.1;

constexpr platform::Colour kBackground{255, 255, 255};
constexpr platform::Colour kTrackShade{205, 225, 250};
constexpr platform::Colour kTrackNumber{0, 60, 140};
constexpr platform::Colour kBars{70, 70, 90};
constexpr platform::Colour kFloorLine{0, 130, 0};
constexpr platform::Colour kLevelLine{210, 0, 0};

// m:ss.s
std::string Clock(double seconds) {
  // Rounds to tenths first. Example: 125.37 s gives 1254 tenths, and 1254/600 = 2, 1254/10 % 60 =
  // 5, 1254 % 10 = 4, so the text is 2:05.4. Minutes are not wrapped into hours.
  const auto tenths = static_cast<std::int64_t>(std::llround(seconds * 10));
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

std::string Decibels(double value) {
  return wavesplit::LevelText(value, "dB");
}

// Turns a level table and the engine's choice into shapes whose coordinates are fractions of the
// picture, 0 to 1 on both axes, with y growing downward. It holds references, so the table and the
// choice must outlive it. ShowLevelOffer keeps all three alive through the modal run.
class OfferPicture {
 public:
  OfferPicture(const wavesplit::LevelTable& table, const wavesplit::LevelChoice& choice)
      : table_(table), choice_(choice) {
    // The bottom of the scale must lie below the chosen level, below a finite floor, and below
    // kLowestScaleDb.
    double lowest = std::min(kLowestScaleDb, choice.LevelDb);
    if (!std::isinf(choice.FloorDb)) {
      lowest = std::min(lowest, choice.FloorDb);
    }
    // Subtracting half a step before rounding down leaves at least 6 dB of room. Example: level
    // -40 and floor -55 give lowest -60; -66/12 floors to -6, so the bottom is -72. A floor of -70
    // gives -84. The result never goes below kLowestLevelDb.
    bottomDb_ = std::max<double>(
        kLowestLevelDb, std::floor((lowest - kScaleStepDb / 2) / kScaleStepDb) * kScaleStepDb);
  }

  std::vector<PictureShape> Shapes(const std::vector<wavesplit::EstimatedTrack>& tracks,
                                   int levelDb) const {
    std::vector<PictureShape> shapes;
    shapes.push_back({ShapeKind::FilledRect, 0, 0, 1, 1, kBackground, {}});
    // Keeps the division defined for a table of zero length.
    const double seconds = std::max(table_.Seconds(), 1e-9);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      // Example: a track from 30 s to 90 s in a 300 s recording shades 0.1 to 0.3.
      const double x0 = tracks[i].StartSeconds / seconds;
      const double x1 = (tracks[i].StartSeconds + tracks[i].LengthSeconds) / seconds;
      shapes.push_back({ShapeKind::FilledRect, x0, 0, x1, 1, kTrackShade, {}});
      // The track's 1-based number, placed just right of its start.
      shapes.push_back(
          {ShapeKind::Text, x0 + 0.003, 0.02, 0, 0, kTrackNumber, std::to_string(i + 1)});
    }
    const auto& columns = table_.Columns;
    // With fewer columns than kPictureBars, each column becomes one bar; with more, neighbouring
    // columns are merged.
    const std::size_t bars = std::min(columns.size(), kPictureBars);
    for (std::size_t bar = 0; bar < bars; ++bar) {
      // Integer division spreads the columns evenly. Example: 1000 columns over 512 bars give bar
      // 0 the columns [0,1) and bar 1 the columns [1,3). bars never exceeds the column count, so
      // each range holds at least one column and max_element never sees an empty range. An empty
      // table draws no bar.
      const std::size_t first = bar * columns.size() / bars;
      const std::size_t last = (bar + 1) * columns.size() / bars;
      // Each bar shows the loudest column it covers and runs from that level down to the bottom
      // edge.
      const std::uint32_t peak = *std::max_element(columns.begin() + static_cast<long>(first),
                                                   columns.begin() + static_cast<long>(last));
      const double x0 = static_cast<double>(bar) / static_cast<double>(bars);
      const double x1 = static_cast<double>(bar + 1) / static_cast<double>(bars);
      shapes.push_back({ShapeKind::FilledRect, x0, Y(table_.Decibels(peak)), x1, 1, kBars, {}});
    }
    // An infinite floor (digital zero) gets no line or label.
    if (!std::isinf(choice_.FloorDb)) {
      const double floorY = Y(choice_.FloorDb);
      shapes.push_back({ShapeKind::Line, 0, floorY, 1, floorY, kFloorLine, {}});
      // The floor label sits just under its line, raised where needed so that its patch ends at
      // the bottom edge at most.
      Label(shapes, std::min(floorY + 0.01, 1.0 - kLabelHeight), kFloorLine,
            "floor " + Decibels(choice_.FloorDb));
    }
    const double levelY = Y(levelDb);
    shapes.push_back({ShapeKind::Line, 0, levelY, 1, levelY, kLevelLine, {}});
    // The level label sits just above its line, lowered to the top edge at most, so the two labels
    // fall on opposite sides of their lines.
    Label(shapes, std::max(levelY - kLabelHeight - 0.01, 0.0), kLevelLine,
          "level " + std::to_string(levelDb) + " dB");
    return shapes;
  }

 private:
  // From the top (0 dB) to the bottom of the scale; digital zero lies at the bottom.
  double Y(double decibels) const {
    // Digital zero, as negative infinity, lies on the bottom edge.
    if (std::isinf(decibels)) {
      return 1.0;
    }
    // Both values are negative, so the ratio runs from 0 at 0 dB to 1 at the bottom. Example: -36
    // dB on a -72 dB scale gives 0.5. Anything above 0 dB or below the bottom is clamped to an
    // edge.
    return std::clamp(decibels / bottomDb_, 0.0, 1.0);
  }

  // A line's label, on a patch of the background so that it reads over the bars.
  static void Label(std::vector<PictureShape>& shapes, double y, platform::Colour ink,
                    const std::string& text) {
    // The patch starts a little left of the text.
    shapes.push_back({ShapeKind::FilledRect,
                      kLabelX - 0.005,
                      y,
                      kLabelX + kLabelWidth,
                      y + kLabelHeight,
                      kBackground,
                      {}});
    shapes.push_back({ShapeKind::Text, kLabelX, y, 0, 0, ink, text});
  }

  const wavesplit::LevelTable& table_;
  const wavesplit::LevelChoice& choice_;
  // Replaced by the constructor.
  double bottomDb_ = kLowestScaleDb;
};

std::string CountText(std::size_t count) {
  return count == 0 ? std::string("No track at this level.")
                    : std::to_string(count) + " track(s) at this level.";
}

}  // namespace

std::optional<int> ReadLevel(const std::string& text) {
  // The whole text must be one decimal integer. from_chars accepts no leading space or plus sign
  // and must stop at the end, so "-12" gives -12, while " -12", "+5", "-12dB" and "" give none.
  // Values out of range, such as "5", give none too.
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < kLowestLevelDb ||
      value > kHighestLevelDb) {
    return std::nullopt;
  }
  return value;
}

void RunFindings::Reset() {
  // Cleared before each run so that counts from an earlier run never add to the next.
  kept_.store(0);
  silences_.store(0);
  longestClosed_.store(0);
}

void RunFindings::InputRead(const wavesplit::InputDescription& /*input*/) {}

void RunFindings::SpanClosed(const wavesplit::TrackSpanRecord& span) {
  // Kept and closed-by-silence are counted independently. The longest length is taken over every
  // span closed by silence, kept or not, and NoTrackReason quotes it.
  if (span.Kept) {
    kept_.fetch_add(1);
  }
  if (span.ClosedBySilence) {
    silences_.fetch_add(1);
    longestClosed_.store(std::max(longestClosed_.load(), span.EndSeconds - span.StartSeconds));
  }
}

LevelSurvey::~LevelSurvey() {
  Stop();
}

void LevelSurvey::Stop() {
  // Sets the flag MeasureLevels was given, then waits, so the measurement has ended and written
  // result_ before the thread object is deleted.
  if (thread_ != nullptr) {
    stop_.store(true);
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
  }
}

void LevelSurvey::Start(const std::string& inputPath, std::int64_t silenceSeconds) {
  // The earlier measurement is stopped and joined before stop_ is cleared for the new one.
  Stop();
  stop_.store(false);
  // The path and the seconds are captured by copy, so the caller's string need not outlive Start.
  // result_ is written on the new thread.
  QThread* thread = QThread::create([this, inputPath, silenceSeconds] {
    result_ = wavesplit::MeasureLevels(inputPath, silenceSeconds, &stop_);
  });
  // Delivered on the window's thread once the measurement is done; a stopped one is
  // deleted by Stop before this can arrive.
  QObject::connect(thread, &QThread::finished, thread, [this, thread] {
    // A finished signal from a thread that is no longer the current one is ignored.
    if (thread_ != thread) {
      return;
    }
    // Cleared before the callback, so IsActive is false inside it and the callback may start
    // another measurement. The thread object is still delivering this signal, hence deleteLater.
    thread_ = nullptr;
    thread->deleteLater();
    onMeasured_(result_);
  });
  thread_ = thread;
  thread->start(QThread::LowPriority);
}

// Picks one cause, checked in this order. Either silences were found but every track closed by one
// was too short, or no threshold is set, so only runs of kBlockSize zero bytes count, or no
// stretch of the silence length stayed at or below the threshold.
std::string NoTrackReason(const RunFindings& findings, const wavesplit::SplitJob& job) {
  const std::string silence = std::to_string(job.SilenceSeconds) + " s";
  if (findings.Silences() > 0) {
    return std::to_string(findings.Silences()) +
           " silence(s) were found, but no track ending at one lasted the minimum of " +
           std::to_string(job.MinTrackSeconds) + " s (the longest lasted " +
           wavesplit::DecimalText(findings.LongestClosedSeconds(), 1) + " s).";
  }
  if (!job.ThresholdDb) {
    return "No digital silence was found: a track ends at " +
           std::to_string(wavesplit::kBlockSize) +
           " zero bytes in a row, and this recording has no such run.";
  }
  return "No quiet stretch was found: a track ends at " + silence + " at or below " +
         wavesplit::DecimalText(*job.ThresholdDb, 0) + " dB, and this recording has none.";
}

std::string NoLevelReason(const wavesplit::LevelMeasurement& measurement,
                          const std::optional<wavesplit::LevelChoice>& choice,
                          const wavesplit::SplitJob& job) {
  const std::string silence = std::to_string(job.SilenceSeconds) + " s";
  // The checks run from the most basic failure onward. No table or no choice quotes the refusal;
  // no stretch means the recording is shorter than the silence length; no level found quotes the
  // floor; otherwise a level exists but yields no track.
  if (!measurement.Table || !choice) {
    return "Its levels cannot be measured: " + measurement.Refusal + ".";
  }
  if (!choice->HasStretch) {
    return "No level can help: the recording is shorter than " + silence + ".";
  }
  if (!choice->Found) {
    return "No level can help: its quietest " + silence + " reach " + Decibels(choice->FloorDb) +
           ", as loud as its music.";
  }
  return "A level measured from the recording, " + wavesplit::DecimalText(choice->LevelDb, 0) +
         " dB, finds no track either.";
}

std::string TracksDescription(const std::vector<wavesplit::EstimatedTrack>& tracks, int levelDb) {
  // Example: "2 track(s) at -40 dB. Track 1: from 0:00.0, 3:12.5 long. Track 2: ..." This becomes
  // the picture control's text.
  std::string text =
      std::to_string(tracks.size()) + " track(s) at " + std::to_string(levelDb) + " dB.";
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    text += " Track " + std::to_string(i + 1) + ": from " + Clock(tracks[i].StartSeconds) + ", " +
            Clock(tracks[i].LengthSeconds) + " long.";
  }
  return text;
}

std::optional<int> ShowLevelOffer(platform::WindowHandle owner, const std::string& reason,
                                  const wavesplit::LevelTable& table,
                                  const wavesplit::LevelChoice& choice,
                                  std::int64_t minTrackSeconds) {
  const platform::DialogTemplate dialog{
      .Caption = kProductName, .Width = 320, .Height = 200, .Styles = kPopupDialog, .Owner = owner};
  platform::WindowHandle box = platform::CreateDialogWindow(dialog);
  // The cast truncates toward zero, so a measured -40.7 dB is proposed as -40.
  const auto measured = static_cast<int>(choice.LevelDb);
  // Digital zero has no number to quote, so it gets its own sentence.
  const std::string floor =
      std::isinf(choice.FloorDb)
          ? "The quietest stretches of this recording are digital zero."
          : "Measured from the recording: its noise floor is " + Decibels(choice.FloorDb) +
                ". Silence at or below the level below gives the tracks shaded in the picture.";
  // clang-format off
  const ControlTemplate controls[] = {
      {Id(LevelOfferId::Reason), ControlKind::StaticText, reason, 7, 6, 306, 18,
       platform::kNoPrefix, ""},
      {Id(LevelOfferId::Floor), ControlKind::StaticText, floor, 7, 26, 306, 18,
       platform::kNoPrefix, ""},
      {Id(LevelOfferId::Picture), ControlKind::Picture, "", 7, 47, 306, 100, platform::kStyleNone,
       "Level of the recording over time, with the tracks at the chosen level"},
      {Id(LevelOfferId::Count), ControlKind::StaticText, "", 7, 150, 306, 10,
       platform::kNoPrefix, ""},
      {Id(LevelOfferId::LevelCaption), ControlKind::StaticText, kLevelCaption, 7, 163, 70, 13,
       platform::kCenterVertically, ""},
      {Id(LevelOfferId::Level), ControlKind::EditBox, std::to_string(measured), 80, 163, 30, 13,
       platform::kTabStop | platform::kNotify, ""},
      {Id(LevelOfferId::AcceptButton), ControlKind::PushButton, kAcceptCaption, 159, 181, 100, 14,
       platform::kDefaultButton | platform::kTabStop, ""},
      {Id(LevelOfferId::CancelButton), ControlKind::PushButton, "Cancel", 263, 181, 50, 14,
       platform::kTabStop, ""},
  };
  // clang-format on
  for (const auto& control : controls) {
    platform::AddControl(box, control);
  }
  // Four characters fit "-200", the longest text in range; ReadLevel still checks the range.
  platform::LimitTextLength(box, Id(LevelOfferId::Level), kLevelFieldLimit);

  // Built once and reused; only the tracks and the level passed to Shapes change with the field.
  const OfferPicture picture(table, choice);
  std::optional<int> shown;
  // Draws the picture and the count for the level in the field, at once.
  const auto show = [&](platform::WindowHandle window) {
    // shown always holds the last reading of the field, or none while the field is invalid.
    shown = ReadLevel(platform::ControlText(window, Id(LevelOfferId::Level)));
    // The accept button follows the field's validity.
    platform::EnableControl(window, Id(LevelOfferId::AcceptButton), shown.has_value());
    if (!shown) {
      // Invalid text puts the range text on the count line, and the picture keeps its last
      // drawing.
      platform::SetControlText(window, Id(LevelOfferId::Count), kLevelRangeText);
      return;
    }
    const auto tracks = wavesplit::TracksAtLevel(table, *shown, minTrackSeconds);
    platform::SetPictureShapes(window, Id(LevelOfferId::Picture), picture.Shapes(tracks, *shown));
    // The picture's text is the TracksDescription sentence, the text form of the drawing.
    platform::SetControlText(window, Id(LevelOfferId::Picture), TracksDescription(tracks, *shown));
    platform::SetControlText(window, Id(LevelOfferId::Count), CountText(tracks.size()));
  };
  // Drawn once before the dialog runs, for the proposed level.
  show(box);

  std::optional<int> accepted;
  platform::SetClickHandler(box, Id(LevelOfferId::AcceptButton),
                            [&](platform::WindowHandle window) {
                              // The level read from the field at the moment of the click is the
                              // one returned.
                              accepted = shown;
                              platform::CloseDialog(window, platform::kIdOk);
                            });
  platform::SetClickHandler(box, Id(LevelOfferId::CancelButton), [](platform::WindowHandle window) {
    platform::CloseDialog(window, platform::kIdCancel);
  });
  platform::FocusControl(box, Id(LevelOfferId::Level));
  // Every change of the field's text redraws at once; other messages are ignored.
  platform::RunModal(
      box, [&](platform::WindowHandle window, platform::DialogMessage message, int id, int code) {
        if (message == platform::DialogMessage::Command && id == Id(LevelOfferId::Level) &&
            code == platform::kChanged) {
          show(window);
        }
      });
  // Remains none after Cancel or after closing the box any other way.
  return accepted;
}

}  // namespace varnolt::app
